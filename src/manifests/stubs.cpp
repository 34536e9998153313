// Operations not built yet: they print nothing and send nothing.
// Each is removed from here as it is built.
#include "manifests/operations.h"

namespace manifests {
void runGenerateManifest(service::Context&, const service::CommandArgs&) {}

}  // namespace manifests
