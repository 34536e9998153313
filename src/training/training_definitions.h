// Training definitions: the paged listing, show, delete, and `store
// training-definitions` (a definition from its manifest, with its content).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "command_kit/listing.h"
#include "service/context.h"
#include "service/documents.h"

namespace training {

// Prints every definition, page after page merged by creation time, as one
// table. A refusal, a next page elsewhere than the service's address or one
// already read is reported and ends the command; a reply that cannot be
// read stops it.
void listTrainingDefinitions(service::Context& ctx);
// The columns of its table; the merge of the pages reads the creation time
// too.
const std::vector<command_kit::Column>& definitionColumns();

// Prints one definition as a detail view; a refusal is reported.
void showTrainingDefinition(service::Context& ctx, const std::string& id);

// Deletes one definition; a refusal is reported.
void deleteTrainingDefinition(service::Context& ctx, const std::string& id);

// Creates a definition from the manifest at `manifestPath` and uploads the
// content at `contentPath`, both read before anything is sent (an unreadable
// one stops the command). A refusal is reported; a definition left without
// its content is named.
void storeTrainingDefinition(service::Context& ctx,
                             const std::string& contentPath,
                             const std::string& manifestPath);

// Merges `page` into `accumulated`, both taken to be in ascending byte order
// of `metadata.created_at`; on equal keys the accumulated definition comes
// first. Every element of both appears once. A definition without a text
// `metadata.created_at` that has to be compared stops the command.
std::vector<service::Document> mergeByCreatedAt(
    std::vector<service::Document> accumulated,
    std::vector<service::Document> page);

// True for the framework names the listing does not show: "mllib" and
// "qorix" in any mix of upper and lower case.
bool isHiddenFramework(std::string_view name);

}  // namespace training
