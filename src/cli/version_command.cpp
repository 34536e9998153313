/*
 * Prints the build's commit hash, UTC build time and plugin version, one labelled line each,
 * ignoring any arguments.
 */
#include "cli/version_command.h"

#include <string>

#include "util/build_info.h"

namespace cli {

void runVersion(service::Context& ctx, const command_kit::CommandArgs&) {
  ctx.ui.say(std::string("Git Commit Hash: ") + util::kGitHash);
  ctx.ui.say(std::string("UTC Build Time : ") + util::kBuildStamp);
  ctx.ui.say(std::string("Plugin Version : ") + util::kVersionText);
}

}  // namespace cli
