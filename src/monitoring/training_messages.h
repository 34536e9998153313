// What the training-run operations print for each message of a live
// training-run stream.
#pragma once

#include <string_view>

#include "monitoring/training_view.h"
#include "service/context.h"
#include "service/documents.h"

namespace monitoring {

// Prints one decoded message (`raw` is its text as received). A member of
// another kind than the stream gives stops the command.
void handleTrainingMessage(service::Context& ctx, TrainingView view,
                           std::string_view runId,
                           const service::Document& message,
                           std::string_view raw);

}  // namespace monitoring
