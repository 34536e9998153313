// The `cancel` command: asks the service to stop a training run.
#include "service/paths.h"
#include "service/session.h"
#include "training/operations.h"

namespace training {

namespace {

// The one change the service accepts on a run; the members stay in this
// order.
constexpr const char* kCancelPatch =
    R"({"op":"replace","path":"/status/state","value":"cancel"})";

void cancelTraining(service::Context& ctx, const std::string& id) {
  auto request = service::Request("PATCH", service::paths::trainingRun(id));
  request.body = kCancelPatch;
  if (!service::call(ctx, request,
                        "Canceling training for MODEL-ID '" + ctx.ui.entityName(id) + "'...",
                        {204})) {
    return;
  }
  ctx.ui.ok();
  ctx.ui.say("Cancel training successful");
}

}  // namespace

void runCancel(service::Context& ctx, const service::CommandArgs& args) {
  if (args.words.size() != 2 || args.words[0] != "training-runs") {
    service::printUsage(ctx.ui, args);
    return;
  }
  cancelTraining(ctx, args.words[1]);
}

}  // namespace training
