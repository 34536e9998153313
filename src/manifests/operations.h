// The generate-manifest command.
#pragma once

#include "service/context.h"

namespace manifests {

void runGenerateManifest(service::Context& ctx, const service::CommandArgs& args);

}  // namespace manifests
