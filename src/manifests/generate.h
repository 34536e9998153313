// Writing one sample manifest; the command itself is in operations.h.
#pragma once

#include <string>

#include "manifests/templates.h"
#include "terminal/ui.h"

namespace manifests {

// Writes the sample into `directory` (joined to the file name by "/"),
// replacing a file of that name, then prints "OK" and the success line. A
// failed write prints the reason on standard output and stops the command
// with exit status 1; the previous file, if any, is left as it was.
void writeSample(terminal::Ui& ui, const std::string& directory,
                 const Sample& sample);

}  // namespace manifests
