// The monitor command.
#pragma once

#include "command_kit/command_args.h"
#include "service/context.h"

namespace monitoring {

// `--follow`, which completion offers: accepted, and changes nothing, since
// a live run is followed to its end anyway. Hidden from the help.
inline constexpr command_kit::Option kFollowOption{
    .longName = "follow",
    .shortName = "",
    .kind = command_kit::Option::Kind::NoValue,
    .hidden = true};

// Follows a training run or an experiment run in the form the words name,
// or prints the usage for a form it does not know. Fails as
// followTrainingRun does.
void runMonitor(service::Context& ctx, const command_kit::CommandArgs& args);

}  // namespace monitoring
