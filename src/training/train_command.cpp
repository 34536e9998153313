// The train command: a new training definition from the manifest with the
// archive as its content, then the run; or a run of a stored definition.
#include "service/content_file.h"
#include "service/input_document.h"
#include "training/manifest_validation.h"
#include "training/operations.h"
#include "training/training_definition_ops.h"
#include "util/stop.h"

namespace training {

namespace {

void trainStoredDefinition(service::Context& ctx,
                           const std::vector<std::string>& words) {
  std::string manifest = service::readInputDocument(ctx, words[3]);
  if (!IsValidManifest(ctx, manifest)) return;
  StartTrain(ctx, manifest, words[1], words[2]);
}

// Every local input is read and checked before the definition is created;
// a step that fails after that names the definition it leaves behind.
void trainWithContent(service::Context& ctx, const std::string& contentPath,
                      const std::string& manifestPath) {
  // The archive is streamed later; a source that is not a regular file is
  // copied now, so that it is read whole before anything is created.
  util::ContentSource content = service::openContentOrStop(ctx, contentPath);
  std::string manifest = service::readInputDocument(ctx, manifestPath);
  if (!IsValidManifest(ctx, manifest)) return;
  checkRunBody(ctx, manifest);
  ctx.ui.say("Starting to train ...");
  auto definition = createTraining_Definition(ctx, manifest);
  if (!definition) return;
  bool uploaded = service::stepAfterCreate(
      ctx, definitionWithoutContent(ctx, *definition), [&] {
        return UploadContent(ctx, content.bodyPath(), *definition) == 200;
      });
  if (!uploaded) return;
  bool started = false;
  try {
    started = StartTrain(ctx, manifest, definition->definitionId,
                         definition->versionId);
  } catch (const util::Stop&) {
    service::reportLeftBehind(ctx,
                              definitionWithoutRun(ctx, *definition, true));
    throw;
  }
  if (!started)
    service::reportLeftBehind(ctx,
                              definitionWithoutRun(ctx, *definition, false));
}

}  // namespace

void runTrain(service::Context& ctx, const service::CommandArgs& args) {
  const auto& words = args.words;
  if (words.size() < 2 || words.size() > 4) {
    return service::printUsage(ctx.ui, args);
  }
  if (words[0] == "training-definitions") {
    if (words.size() != 4) return service::printUsage(ctx.ui, args);
    return trainStoredDefinition(ctx, words);
  }
  trainWithContent(ctx, words[0], words[1]);
}

}  // namespace training
