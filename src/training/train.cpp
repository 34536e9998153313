// The train command: a new training definition from the manifest with the
// archive as its content, then the run; or a run of a stored definition.
#include "training/train.h"

#include "command_kit/command_args.h"
#include "command_kit/content_file.h"
#include "command_kit/input_document.h"
#include "command_kit/outcome_wait.h"
#include "command_kit/output_format.h"
#include "service/credentials.h"
#include "service/documents.h"
#include "service/error_report.h"
#include "service/paths.h"
#include "service/session.h"
#include "training/definition_creation.h"
#include "training/frameworks.h"
#include "training/manifest_validation.h"
#include "training/training_runs.h"
#include "util/file_kind.h"
#include "util/json_text.h"
#include "util/stop.h"

namespace training {

namespace {

// The run body: the manifest with the framework members as the service
// takes them and the address of the definition version to train.
std::string buildRunBody(service::Context& ctx, const std::string& manifest,
                         const std::string& definitionId,
                         const std::string& versionId) {
  service::readingDocument(ctx, "the manifest");
  service::Document doc = service::objectOrStop(manifest);
  service::object(doc, "model_definition.framework");
  service::Document& definition = doc["model_definition"];
  service::Document& framework = definition["framework"];
  makeRuntimesList(framework);
  auto version = framework.find("version");
  if (version == framework.end()) {
    service::stopAtMember("model_definition.framework.version", "a value",
                          nullptr);
  }
  if (!version->is_string()) *version = frameworkVersionText(*version);
  definition["definition_href"] =
      service::baseUrl(ctx.env) +
      service::paths::trainingDefinitionVersion(definitionId, versionId);
  return service::wireJsonOrStop(doc);
}

// Builds the run body startTrainingRun would send, so that a manifest it
// cannot send stops the command before anything is created.
void checkRunBody(service::Context& ctx, const std::string& manifest) {
  buildRunBody(ctx, manifest, "definition", "version");
}

// Starts a training run of the manifest (its JSON text) for a stored
// definition version, and prints OK and the run's id. Nothing when no run
// was started (the reason was printed).
std::optional<std::string> startTrainingRun(service::Context& ctx,
                                            const std::string& manifest,
                                            const std::string& definitionId,
                                            const std::string& versionId) {
  std::string body = buildRunBody(ctx, manifest, definitionId, versionId);
  service::Request request("POST", service::paths::trainingRuns());
  request.body = std::move(body);
  request.instanceHeader = true;
  auto reply = service::call(ctx, request, "", {200, 202});
  if (!reply) return std::nullopt;
  auto doc = service::decodeReply(ctx, reply->body);
  std::string id = service::text(service::object(doc, "metadata"), "guid");
  command_kit::keepResult(ctx, doc);
  ctx.ui.ok();
  ctx.ui.say("Model-ID is '" + ctx.ui.entityName(id) + "'");
  return id;
}

std::optional<std::string> trainStoredDefinition(
    service::Context& ctx, const std::vector<std::string>& words) {
  ManifestFile file{words[3], command_kit::readFileOrStop(ctx, words[3])};
  std::string manifest =
      command_kit::inputDocumentFromText(ctx, file.path, file.text);
  if (!checkRunManifest(ctx, manifest, &file)) return std::nullopt;
  return startTrainingRun(ctx, manifest, words[1], words[2]);
}

// Every local input is read and checked before the definition is created;
// a step that fails after that names the definition it leaves behind. The
// id of the run started.
std::optional<std::string> trainWithContent(service::Context& ctx,
                                            const std::string& contentPath,
                                            const std::string& manifestPath) {
  // The archive is streamed later; a source that is not a regular file is
  // copied now, so that it is read whole before anything is created.
  util::ContentSource content =
      command_kit::openContentOrStop(ctx, contentPath);
  command_kit::refuseArchiveAsDocument(ctx, "nb ml train", contentPath,
                                       util::readFileHead(content.bodyPath()),
                                       manifestPath);
  ManifestFile file{manifestPath,
                    command_kit::readFileOrStop(ctx, manifestPath)};
  std::string manifest =
      command_kit::inputDocumentFromText(ctx, file.path, file.text);
  if (!checkRunManifest(ctx, manifest, &file)) return std::nullopt;
  checkRunBody(ctx, manifest);
  ctx.ui.say("Starting to train ...");
  auto definition = createDefinitionFromRunManifest(ctx, manifest);
  if (!definition) return std::nullopt;
  bool uploaded = command_kit::stepAfterCreate(
      ctx, describeDefinitionWithoutContent(ctx, *definition), [&] {
        return uploadDefinitionContent(ctx, content.bodyPath(), *definition);
      });
  if (!uploaded) return std::nullopt;
  std::optional<std::string> started;
  try {
    started = startTrainingRun(ctx, manifest, definition->definitionId,
                               definition->versionId);
  } catch (const util::Stop&) {
    command_kit::reportLeftBehind(
        ctx, describeDefinitionWithoutRun(ctx, *definition, true));
    throw;
  }
  if (!started) {
    command_kit::reportLeftBehind(
        ctx, describeDefinitionWithoutRun(ctx, *definition, false));
    return started;
  }
  command_kit::sayNextStep(
      ctx, "the run trains training definition '" + definition->definitionId +
               "', version '" + definition->versionId +
               "'; train it again without uploading: nb ml train "
               "training-definitions " +
               definition->definitionId + " " + definition->versionId + " " +
               manifestPath);
  return started;
}

}  // namespace

void runTrain(service::Context& ctx, const command_kit::CommandArgs& args) {
  const auto& words = args.words;
  if (words.size() < 2 || words.size() > 4) {
    return command_kit::printUsage(ctx.ui, args);
  }
  std::optional<std::string> runId;
  if (words[0] == "training-definitions") {
    if (words.size() != 4) return command_kit::printUsage(ctx.ui, args);
    runId = trainStoredDefinition(ctx, words);
  } else {
    runId = trainWithContent(ctx, words[0], words[1]);
  }
  if (!args.isSet(command_kit::kWaitOption)) return;
  // Under --wait, a run that did not start is a failure.
  if (!runId) {
    service::stopUnlessExplained(
        ctx, "no training run was started, so there is none to wait for.");
  }
  waitForTrainingRun(ctx, *runId);
}

}  // namespace training
