/*
 * Reads the status from status_details when that object exists, falls back to entity.status, and
 * gives nothing otherwise.
 */
#include "deployment/status.h"

namespace deployment {

std::optional<std::string> deploymentStatus(const service::Document& resource) {
  if (service::has(resource, "entity.status_details")) {
    return service::text(resource, "entity.status_details.status");
  }
  if (service::has(resource, "entity.status")) {
    return service::text(resource, "entity.status");
  }
  return std::nullopt;
}

}  // namespace deployment
