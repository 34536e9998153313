// The completion candidates the shell asks for, one handler per kind of
// argument: each prints its candidates one per line and reports nothing when
// it has none to offer.
#pragma once

#include "command_kit/command_args.h"
#include "service/context.h"

namespace completion {

// The training service's model identifiers, for `show`, `delete` and the
// first argument of `monitor`. Only an HARBEX_URL that cannot be read at all
// stops the command (util::Stop); any other failure offers nothing.
void completeModelIds(service::Context& ctx,
                      const command_kit::CommandArgs& args);
// The model identifiers for `monitor`'s first argument, and its `--follow`
// switch until a switch is given; fails as completeModelIds.
void completeTrainingLogs(service::Context& ctx,
                          const command_kit::CommandArgs& args);
// Files for `train`: manifests for the first argument, archives (and the
// directories holding them) for the second. Never fails: what cannot be read
// is left out.
void completeTrain(service::Context& ctx, const command_kit::CommandArgs& args);
// `--wait`, for the commands that take it and offer nothing else, until it
// is given.
void completeWait(service::Context& ctx, const command_kit::CommandArgs& args);

}  // namespace completion
