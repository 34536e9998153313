// `generate-manifest KIND`.
#include "manifests/generate_manifest.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "util/files.h"
#include "util/stop.h"

namespace manifests {

namespace {

[[noreturn]] void stopWith(terminal::Ui& ui, const std::string& message) {
  ui.say(message);
  throw util::Stop(1, "the sample manifest was not written: " + message + ".");
}

std::string currentDirectory(terminal::Ui& ui) {
  std::string buffer(256, '\0');
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) {
      stopWith(ui, std::string("getcwd: ") + std::strerror(errno));
    }
    buffer.resize(buffer.size() * 2);
  }
  buffer.resize(std::strlen(buffer.c_str()));
  return buffer;
}

}  // namespace

void writeSample(terminal::Ui& ui, const std::string& directory,
                 const Sample& sample) {
  std::string path = directory + "/" + std::string(sample.fileName);
  std::string error;
  if (!util::writeFileAtomically(path, sample.text, util::FileAccess::Shared,
                                 &error)) {
    stopWith(ui, error);
  }
  ui.ok();
  ui.say("A sample manifest file is generated under " +
         std::string(sample.fileName));
}

void runGenerateManifest(service::Context& ctx,
                         const command_kit::CommandArgs& args) {
  const Sample* sample =
      args.words.size() == 1 ? findSample(args.words[0]) : nullptr;
  if (!sample) {
    command_kit::printUsage(ctx.ui, args);
    return;
  }
  writeSample(ctx.ui, currentDirectory(ctx.ui), *sample);
}

}  // namespace manifests
