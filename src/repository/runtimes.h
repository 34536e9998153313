// Runtime operations used by the store and runtimes commands.
#pragma once

#include <string>

#include "service/context.h"

namespace repository {

// Creates the runtime record from the document text (a JSON object, sent
// re-encoded) and reports its id.
void createRuntime(service::Context& ctx, const std::string& document);

void uploadContentRuntime(service::Context& ctx, const std::string& id,
                          const std::string& contentPath);
void updateMetadataRuntime(service::Context& ctx, const std::string& id,
                           const std::string& document);
void downloadContentRuntime(service::Context& ctx, const std::string& id);

}  // namespace repository
