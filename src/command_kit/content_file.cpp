#include "command_kit/content_file.h"

#include "util/stop.h"

namespace command_kit {

util::ContentSource openContentOrStop(service::Context& ctx,
                                      const std::string& path) {
  util::ContentSource::Status status;
  std::string error;
  util::ContentSource source = util::ContentSource::open(path, status, &error);
  switch (status) {
    case util::ContentSource::Status::Ok:
      return source;
    case util::ContentSource::Status::Unreadable:
      ctx.ui.say("Could not read the following file '" +
                 ctx.ui.entityName(path) + "'.");
      // The system's reason, on standard error.
      if (!error.empty()) ctx.ui.errorText(path + ": " + error + "\n");
      break;
    case util::ContentSource::Status::CopyFailed:
      ctx.ui.say("Could not copy '" + ctx.ui.entityName(path) +
                 "' to a temporary file: " + error + ".");
      throw util::Stop(1, "could not copy '" + path +
                              "' to a temporary file: " + error + ".");
  }
  throw util::Stop(1, util::kReported);
}

void reportLeftBehind(service::Context& ctx, const std::string& text) {
  ctx.ui.errorText(text + "\n");
}

}  // namespace command_kit
