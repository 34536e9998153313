// `deploy MODEL-ID NAME` and `deploy -b MODEL-ID NAME FILE`, and the bodies of
// the two deployment requests.
#pragma once

#include <optional>
#include <string>

#include "command_kit/command_args.h"
#include "service/context.h"

namespace deployment {

// deploy's "--batch, -b": a batch deployment described by a file.
inline constexpr command_kit::Option kBatchOption{
    .longName = "batch",
    .shortName = "b",
    .kind = command_kit::Option::Kind::NoValue,
    .strictFailures = false};

// The deploy command: an online or a batch deployment, once the model's
// content is stored. A refusal, or content that never became ready, is
// reported and ends the command with status 0; an unreadable input file or
// reply stops it.
void runDeploy(service::Context& ctx, const command_kit::CommandArgs& args);

// {"type":"online","name":<name>}
std::string buildOnlineDeploymentBody(const std::string& name);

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
BatchDeployment buildBatchDeployment(const std::string& name,
                                     const std::string& document);

}  // namespace deployment
