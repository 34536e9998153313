// Creating a training definition and uploading its content, and the texts
// that name what a failed later step leaves behind: used by the train
// command and by `store training-definitions`.
#pragma once

#include <optional>
#include <string>

#include "service/context.h"
#include "service/documents.h"

namespace training {

// A created training definition: its id, the id of its first version, the
// Authorization value ("Bearer " + token) the create request used, with
// which its content is uploaded, and the definition the service returned.
struct CreatedDefinition {
  std::string definitionId;
  std::string versionId;
  std::string authorization;
  service::Document resource = nullptr;
};

// Creates a training definition from a training-run manifest (its JSON
// text): name, description, framework and data reference of the run.
// nullopt when the credential check or the token failed, or the service
// refused (reported). A manifest member of the wrong kind, or a reply
// without the ids (or with empty ones), stops the command.
std::optional<CreatedDefinition> createDefinitionFromRunManifest(
    service::Context& ctx, const std::string& manifest);

// The same from a training-definition manifest, whose members are the
// definition's own (a single `framework.runtimes` object is sent as a list).
std::optional<CreatedDefinition> createDefinitionFromManifest(
    service::Context& ctx, const std::string& manifest);

// Uploads the file at `contentPath` as the content of the definition's
// version, with the definition's authorization value. False when nothing
// was sent or the service refused (reported).
bool uploadDefinitionContent(service::Context& ctx,
                             const std::string& contentPath,
                             const CreatedDefinition& definition);

// What a failed later step leaves on the service, for
// command_kit::reportLeftBehind: a definition without content, and a definition
// with its content but no run (`runStartUnknown` when the command stopped
// while starting it).
std::string describeDefinitionWithoutContent(
    service::Context& ctx, const CreatedDefinition& definition);
std::string describeDefinitionWithoutRun(service::Context& ctx,
                                         const CreatedDefinition& definition,
                                         bool runStartUnknown);

}  // namespace training
