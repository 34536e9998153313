// `generate-manifest KIND`.
#include "manifests/generate_manifest.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "util/files.h"
#include "util/nearest_word.h"
#include "util/stop.h"

namespace manifests {

namespace {

[[noreturn]] void stopWith(terminal::Ui& ui, const std::string& message,
                           std::string_view advice = {}) {
  ui.say(message);
  std::string reason = "the sample manifest was not written: " + message + ".";
  if (!advice.empty()) reason += " " + std::string(advice);
  throw util::Stop(1, reason);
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
  // Only a regular file is read or replaced: a FIFO would wait for a
  // writer, a device would be read, a directory or socket replaced.
  std::string refusal = util::notARegularFile(path);
  if (!refusal.empty()) {
    stopWith(ui, path + ": " + refusal,
             "Move it out of the way, or run generate-manifest in another "
             "directory.");
  }
  std::string error;
  // An edited file is kept before the sample takes its place. One that
  // cannot be read is not replaced; one that cannot be copied (a directory
  // the user may not write) is replaced as it always was, and that is said.
  std::string existing;
  if (util::readRegularFile(path, existing, &error) == util::ReadStatus::Failed)
    stopWith(ui, error);
  util::KeptBackup backup;
  if (!util::replaceKeepingBackup(path, std::string(sample.text),
                                  util::FileAccess::Shared, backup, &error)) {
    stopWith(ui, error);
  }
  if (!backup.error.empty()) {
    ui.errorText("The previous " + std::string(sample.fileName) +
                 " could not be kept: " + backup.error + ".\n");
  }
  ui.ok();
  ui.say("A sample manifest file is generated under " +
         std::string(sample.fileName));
  if (!backup.name.empty()) {
    ui.errorText("The previous " + std::string(sample.fileName) +
                 ", which differed from the sample, is kept as " +
                 backup.name.substr(directory.size() + 1) + ".\n");
  }
}

void runGenerateManifest(service::Context& ctx,
                         const command_kit::CommandArgs& args) {
  const auto& words = args.words;
  // "-" after the kind: the sample on standard output, no file written.
  const bool toStandardOutput = words.size() == 2 && words[1] == "-";
  const Sample* sample =
      words.size() == 1 || toStandardOutput ? findSample(words[0]) : nullptr;
  if (!sample) {
    command_kit::printUsage(ctx.ui, args);
    if (!words.empty()) {
      std::vector<std::string_view> kinds;
      for (const auto& known : samples()) kinds.push_back(known.kind);
      std::string hint = util::didYouMean(words[0], kinds);
      if (!hint.empty()) ctx.ui.errorText(hint + "\n");
    }
    return;
  }
  if (toStandardOutput) {
    ctx.ui.out() << sample->text;
    ctx.ui.out().flush();
    return;
  }
  writeSample(ctx.ui, currentDirectory(ctx.ui), *sample);
}

}  // namespace manifests
