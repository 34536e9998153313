// The status shown for a deployment.
#pragma once

#include <optional>
#include <string>

#include "service/documents.h"

namespace deployment {

// `entity.status_details.status` when `status_details` is there, else
// `entity.status` when that is there, else nothing. A member that is there
// but not of the expected kind stops the command. (The deployment listings
// decode only the members they name; they name these two paths.)
std::optional<std::string> deploymentStatus(const service::Document& resource);

}  // namespace deployment
