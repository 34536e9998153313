// The bodies of the two deployment requests.
#pragma once

#include <optional>
#include <string>

#include "service/context.h"

namespace deployment {

// {"type":"online","name":<name>}
std::string onlineDeploymentBody(const std::string& name);

struct BatchDeployment {
  // {"type":"batch","name":…,"input":…,"output":…}; a missing input or
  // output is sent as null.
  std::string body;
  // The X-Spark-Service-Instance value: the Base64 of the compact
  // `sparkCredentials` object, when the document has one.
  std::optional<std::string> sparkServiceInstance;
};

// Builds the batch request from the input document (JSON text). A document
// that is not a JSON object, or a `sparkCredentials` that is not an object,
// stops the command.
BatchDeployment batchDeployment(const std::string& name,
                                const std::string& document);

}  // namespace deployment
