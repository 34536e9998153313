// Operations not built yet: they print nothing and send nothing.
// Each is removed from here as it is built.
#include "monitoring/operations.h"

namespace monitoring {
void runMonitor(service::Context&, const service::CommandArgs&) {}

}  // namespace monitoring
