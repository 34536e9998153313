// Storing a training definition from a content file and a manifest.
#pragma once

#include <string>

#include "service/context.h"

namespace repository {

// `store training-definitions CONTENT MANIFEST`: opens the content and
// reads the manifest (stops the command when either cannot be read),
// creates the definition and uploads its content; a refusal is reported,
// and when the content is not stored the definition left behind is named.
void storeTrainingDefinition(service::Context& ctx,
                             const std::string& contentPath,
                             const std::string& manifestPath);

}  // namespace repository
