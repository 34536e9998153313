// The store command: models from files or from a training run, training
// definitions, libraries, runtimes and experiments.
#include "repository/experiments.h"
#include "repository/libraries.h"
#include "repository/model_store.h"
#include "repository/operations.h"
#include "repository/runtimes.h"
#include "service/content_file.h"
#include "service/input_document.h"
#include "training/training_definition_ops.h"

namespace repository {

namespace {

// Content files are streamed when uploaded; they are opened first (a source
// that is not a regular file is copied whole), before the document is read
// and before anything is created. A step that fails after a record was
// created names the record it leaves behind.
void storeModelFromFiles(service::Context& ctx, const std::string& contentPath,
                         const std::string& documentPath) {
  // The content is opened first, so a content path that cannot be opened stops the command before
  // the document is read or any model is created.
  util::ContentSource content = service::openContentOrStop(ctx, contentPath);
  std::string document = service::readInputDocument(ctx, documentPath);
  ctx.ui.say("Starting to store ...");
  CreatedModel model = createV3Model(ctx, document);
  // An empty model id means creation did not succeed, so no content is uploaded.
  if (model.modelId.empty()) return;
  uploadModelContent(ctx, content.bodyPath(), model);
}

void storeTrainingDefinition(service::Context& ctx,
                             const std::string& contentPath,
                             const std::string& manifestPath) {
  util::ContentSource content = service::openContentOrStop(ctx, contentPath);
  std::string manifest = service::readInputDocument(ctx, manifestPath);
  ctx.ui.say("Creating training-definition ...");
  auto definition =
      training::createTraining_DefinitionwithManifest(ctx, manifest);
  // Stops without uploading when no definition came back or its id is empty.
  if (!definition || definition->definitionId.empty()) return;
  // The upload runs as a step after creation. The text from definitionWithoutContent is the note
  // given to stepAfterCreate, and the step counts as done only when the upload returns status 200.
  bool uploaded = service::stepAfterCreate(
      ctx, training::definitionWithoutContent(ctx, *definition), [&] {
        return training::UploadContent(ctx, content.bodyPath(), *definition) ==
               200;
      });
  if (!uploaded) return;
  // OK and both ids are printed only when the upload succeeded.
  ctx.ui.ok();
  ctx.ui.say("training-definition ID is '" +
             ctx.ui.entityName(definition->definitionId) +
             "' and version ID is '" +
             ctx.ui.entityName(definition->versionId) + "'");
}

void storeLibrary(service::Context& ctx, const std::string& contentPath,
                  const std::string& documentPath) {
  util::ContentSource content = service::openContentOrStop(ctx, contentPath);
  std::string document = service::readInputDocument(ctx, documentPath);
  ctx.ui.say("Starting to create a library ...");
  std::string id = createLibrary(ctx, document);
  if (id.empty()) return;
  // The note names the created library and gives two commands, one to upload its content and one
  // to delete it, each with the id.
  std::string note =
      "The library '" + ctx.ui.entityName(id) +
      "' was created, but its content was not stored. Upload it with "
      "'nb ml libraries update-content " +
      ctx.ui.entityName(id) +
      " <path to library content>', or delete it with 'nb ml delete "
      "libraries " +
      ctx.ui.entityName(id) + "'.";
  // The result is not used further. stepAfterCreate receives the note for the case where the
  // upload does not return 200.
  service::stepAfterCreate(ctx, note, [&] {
    return uploadContentLibrary(ctx, id, content.bodyPath()) == 200;
  });
}

}  // namespace

void runStore(service::Context& ctx, const service::CommandArgs& args) {
  const auto& words = args.words;
  // Accepts one to three words. The first word names the kind, and each kind checks its own word
  // count before doing anything.
  if (words.empty() || words.size() > 3) return service::printUsage(ctx.ui, args);
  const std::string& kind = words[0];
  const std::size_t count = words.size();
  if (kind == "experiments") {
    if (count != 2) return service::printUsage(ctx.ui, args);
    return createExperiment(ctx, service::readInputDocument(ctx, words[1]));
  }
  if (kind == "training-runs") {
    // Two words pass only the run id. Three words also read a document from the third word.
    if (count == 2) return saveTrainedModelV3Repo(ctx, words[1]);
    if (count == 3) {
      return saveTrainedModelV3RepoWithMeta(
          ctx, words[1], service::readInputDocument(ctx, words[2]));
    }
    return service::printUsage(ctx.ui, args);
  }
  if (kind == "libraries") {
    if (count != 3) return service::printUsage(ctx.ui, args);
    return storeLibrary(ctx, words[1], words[2]);
  }
  if (kind == "runtimes") {
    if (count != 2) return service::printUsage(ctx.ui, args);
    return createRuntime(ctx, service::readInputDocument(ctx, words[1]));
  }
  if (kind == "training-definitions") {
    if (count != 3) return service::printUsage(ctx.ui, args);
    return storeTrainingDefinition(ctx, words[1], words[2]);
  }
  // Any other first word is a content path, so `store CONTENT DOCUMENT` stores a model from the
  // two files; for example, the words model.tgz and meta.json.
  if (count != 2) return service::printUsage(ctx.ui, args);
  storeModelFromFiles(ctx, words[0], words[1]);
}

}  // namespace repository
