// `generate-manifest KIND`: a sample manifest written into the current
// directory.
#pragma once

#include <string>

#include "command_kit/command_args.h"
#include "manifests/samples.h"
#include "service/context.h"
#include "terminal/ui.h"

namespace manifests {

// The generate-manifest command. A failed write, or a current directory that
// cannot be named, is printed on standard output and stops the command with
// exit status 1.
void runGenerateManifest(service::Context& ctx,
                         const command_kit::CommandArgs& args);

// Writes the sample into `directory` (joined to the file name by "/"),
// replacing a file of that name, then prints "OK" and the success line. A
// failed write prints the reason on standard output and stops the command
// with exit status 1; the previous file, if any, is left as it was.
void writeSample(terminal::Ui& ui, const std::string& directory,
                 const Sample& sample);

}  // namespace manifests
