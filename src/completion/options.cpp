// Completion of the options of commands that offer no other candidates.
#include "command_kit/outcome_wait.h"
#include "completion/candidates.h"

namespace completion {

void completeWait(service::Context& ctx, const command_kit::CommandArgs& args) {
  if (!args.isSet(command_kit::kWaitOption)) ctx.ui.out() << "--wait\n";
}

}  // namespace completion
