// Completion of the options of commands that offer no other candidates.
#include "completion/candidates.h"
#include "service/outcome_wait.h"

namespace completion {

void completeWait(service::Context& ctx, const service::CommandArgs& args) {
  if (!args.isSet(service::kWaitOption)) ctx.ui.out() << "--wait\n";
}

}  // namespace completion
