/*
 * Recognises a training run's id given where a model id belongs, and says on standard error how to
 * store the run as a model.
 */
#include "command_kit/id_hint.h"

#include <string>

namespace command_kit {

bool looksLikeTrainingRunId(std::string_view id) {
  // Text must follow the prefix: "training-" alone (9 characters) does not match.
  return id.starts_with("training-") && id.size() > 9;
}

void hintModelIdKind(service::Context& ctx, std::string_view id) {
  if (!looksLikeTrainingRunId(id)) return;
  ctx.ui.errorText("'" + std::string(id) +
                   "' is a training run's id, not a model's: a training "
                   "run is stored as a model first (nb ml store "
                   "training-runs " +
                   std::string(id) +
                   "), which prints the model id to use here.\n");
}

}  // namespace command_kit
