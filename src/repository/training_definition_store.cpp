// `store training-definitions CONTENT MANIFEST`: the training definition
// record and its content.
#include "repository/training_definition_store.h"

#include "service/content_file.h"
#include "service/input_document.h"
#include "training/training_definition_ops.h"

namespace repository {

void storeTrainingDefinition(service::Context& ctx,
                             const std::string& contentPath,
                             const std::string& manifestPath) {
  // The content and manifest are both read before the first request, so an unreadable one stops
  // the command before anything is created.
  util::ContentSource content = service::openContentOrStop(ctx, contentPath);
  std::string manifest = service::readInputDocument(ctx, manifestPath);
  ctx.ui.say("Creating training-definition ...");
  auto definition =
      training::createTraining_DefinitionwithManifest(ctx, manifest);
  // An empty definition id is handled like a failed create: no content is uploaded.
  if (!definition || definition->definitionId.empty()) return;
  bool uploaded = service::stepAfterCreate(
      ctx, training::definitionWithoutContent(ctx, *definition), [&] {
        // Only status 200 counts as uploaded; any other makes uploaded false, and the ID line is
        // not printed.
        return training::UploadContent(ctx, content.bodyPath(), *definition) ==
               200;
      });
  if (!uploaded) return;
  ctx.ui.ok();
  ctx.ui.say("training-definition ID is '" +
             ctx.ui.entityName(definition->definitionId) +
             "' and version ID is '" +
             ctx.ui.entityName(definition->versionId) + "'");
}

}  // namespace repository
