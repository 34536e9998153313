// A hint for an identifier of the wrong kind, after a command that took it
// failed: a training run's id where a model's is expected.
#pragma once

#include <string_view>

#include "service/context.h"

namespace command_kit {

// Whether `id` has the form of a training run's id ("training-...").
bool looksLikeTrainingRunId(std::string_view id);

// When `id` looks like a training run's, says on standard error that runs
// are stored as models first, and how; nothing otherwise.
void hintModelIdKind(service::Context& ctx, std::string_view id);

}  // namespace command_kit
