// Storing models: from local files (the model record, its content, and the
// removal of the record when the content is not stored), or from the
// results of a training run.
#pragma once

#include <optional>
#include <string>

#include "service/context.h"
#include "service/documents.h"

namespace repository {

// A created model record: its id, the id of its first version, the
// Authorization value the create request used, and the record the service
// returned.
struct CreatedModel {
  std::string modelId;
  std::string versionId;
  std::string authorization;
  service::Document resource = nullptr;
};

// `store CONTENT DOCUMENT`: opens the content and reads the document
// (stops the command when either cannot be read), creates the model record
// and uploads the content (uploadModelContent). A refused create is
// reported and nothing more is done. The model's id once its content is
// stored.
std::optional<std::string> storeModel(service::Context& ctx,
                                      const std::string& contentPath,
                                      const std::string& documentPath);

// Uploads the content file to the model's version, waits for the content to
// be stored, and reports the outcome; removes the record when the content
// was not stored. When a step fails while the record stays, names it
// (command_kit::reportLeftBehind); a step that stops the command names it too.
// True when the content was stored.
bool uploadModelContent(service::Context& ctx, const std::string& contentPath,
                        const CreatedModel& model);

// `store training-runs RUN-ID`: a model named after the run that refers to
// the run's results. A refused read of the run is reported and the model is
// stored without a content location; a refused store is reported; a run
// whose results cannot be read stops the command. The stored model's id.
std::optional<std::string> storeTrainingRun(service::Context& ctx,
                                            const std::string& runId);
// The same with the model described by the document at `documentPath`,
// which must be an object (stops the command before any request if not).
std::optional<std::string> storeTrainingRun(service::Context& ctx,
                                            const std::string& runId,
                                            const std::string& documentPath);

// `--wait`: follows the stored model until its content is stored. Stops the
// command with status 1 when the content failed. The model as last read.
service::Document waitForStoredModel(service::Context& ctx,
                                     const std::string& modelId);

}  // namespace repository
