// Library operations used by the store and libraries commands.
#pragma once

#include <string>

#include "service/context.h"

namespace repository {

// Creates the library record from the document text (a JSON object, sent
// re-encoded); its id, or empty after a reported failure.
std::string createLibrary(service::Context& ctx, const std::string& document);

// Upload the content file of a library: right after its creation (reports
// "Created Library ...") or as a replacement. The reply's status, or 0 when
// nothing was sent.
long uploadContentLibrary(service::Context& ctx, const std::string& id,
                          const std::string& contentPath);
long uploadContentLibraryFunction(service::Context& ctx, const std::string& id,
                                  const std::string& contentPath);

void updateMetadataLibrary(service::Context& ctx, const std::string& id,
                           const std::string& document);
void downloadContentLibrary(service::Context& ctx, const std::string& id);

}  // namespace repository
