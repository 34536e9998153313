// Storing a model from local files: the model record, its content, and the
// removal of the record when the content is not stored.
#pragma once

#include <string>

#include "service/context.h"

namespace repository {

// A created model record: its id, the id of its first version, and the
// Authorization value the create request used. All empty on failure.
struct CreatedModel {
  std::string modelId;
  std::string versionId;
  std::string authorization;
};

// Creates the model record from the document text (a JSON object, sent
// re-encoded). A refused create is reported and gives empty results.
CreatedModel createV3Model(service::Context& ctx, const std::string& document);

// Uploads the content file to the model's version, waits for the content to
// be stored, and reports the outcome; removes the record when the content
// was not stored. When a step fails while the record stays, names it
// (service::reportLeftBehind).
void uploadModelContent(service::Context& ctx, const std::string& contentPath,
                        const CreatedModel& model);

// Removes the model record. True when the service confirmed it (a 2xx
// status); the caller then names a record that may be left behind. Prints
// nothing of its own but what the credential check or the token prints.
bool deleteModelCleanUp(service::Context& ctx, const std::string& modelId);

// The two store-from-run forms: the model refers to the run's results.
void saveTrainedModelV3Repo(service::Context& ctx, const std::string& runId);
void saveTrainedModelV3RepoWithMeta(service::Context& ctx,
                                    const std::string& runId,
                                    const std::string& document);

}  // namespace repository
