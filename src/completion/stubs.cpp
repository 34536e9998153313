// Operations not built yet: they print nothing and send nothing.
// Each is removed from here as it is built.
#include "completion/operations.h"

namespace completion {
void completeModelIds(service::Context&, const service::CommandArgs&) {}
void completeTrain(service::Context&, const service::CommandArgs&) {}
void completeTrainingLogs(service::Context&, const service::CommandArgs&) {}

}  // namespace completion
