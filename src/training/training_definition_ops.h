// Creating training definitions and uploading their content: used by the
// train command and by `store training-definitions`.
#pragma once

#include <optional>
#include <string>

#include "service/context.h"

namespace training {

// A created training definition: its id, the id of its first version, and
// the Authorization value ("Bearer " + token) the create request used, with
// which its content is uploaded.
struct TrainingDefinitionRef {
  std::string definitionId;
  std::string versionId;
  std::string authorization;
};

// Creates a training definition from a training-run manifest (its JSON
// text): name, description, framework and data reference of the run.
// Returns nothing when the credential check or the token failed, or the
// service refused (the reason was printed). A manifest member of the wrong
// kind, or a reply without the ids (or with empty ones), stops the
// command.
std::optional<TrainingDefinitionRef> createTraining_Definition(
    service::Context& ctx, const std::string& manifest);

// The same from a training-definition manifest, whose members are the
// definition's own (a single `framework.runtimes` object is sent as a list).
std::optional<TrainingDefinitionRef> createTraining_DefinitionwithManifest(
    service::Context& ctx, const std::string& manifest);

// Uploads the file at `contentPath` as the content of the definition's
// version, with the definition's authorization value. Returns the reply's
// status (200 on success; others were reported), or 0 when nothing was sent.
long UploadContent(service::Context& ctx, const std::string& contentPath,
                   const TrainingDefinitionRef& definition);

// Starts a training run of the manifest (its JSON text) for a stored
// definition version, and prints OK and the run's id. False when no run was
// started (the reason was printed).
bool StartTrain(service::Context& ctx, const std::string& manifest,
                const std::string& definitionId, const std::string& versionId);

// Builds the run body StartTrain would send, so that a manifest it cannot
// send stops the command (exit 1) before anything is created.
void checkRunBody(service::Context& ctx, const std::string& manifest);

// What a failed later step leaves on the service, for
// service::reportLeftBehind: a definition without content, and a definition
// with its content but no run (`runStarted` unknown when the command
// stopped while starting it).
std::string definitionWithoutContent(service::Context& ctx,
                                     const TrainingDefinitionRef& definition);
std::string definitionWithoutRun(service::Context& ctx,
                                 const TrainingDefinitionRef& definition,
                                 bool runStartUnknown);

}  // namespace training
