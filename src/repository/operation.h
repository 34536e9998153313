// Paths shared by the repository operations.
#pragma once

#include <string>

#include "service/context.h"
#include "service/operation.h"

namespace repository {

using service::makeRequest;
using service::perform;

// "/v3/qorix_instances/{instance}/published_models".
std::string publishedModelsPath(service::Context& ctx);

}  // namespace repository
