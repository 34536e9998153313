// Stored models: list, show, delete, and the models command (download).
#pragma once

#include <string>

#include "command_kit/command_args.h"
#include "command_kit/listing.h"
#include "service/context.h"

namespace repository {

// Each prints the service's refusal and returns; a reply that cannot be
// read stops the command (util::Stop).

// Lists the models of the instance.
void listModels(service::Context& ctx);
// The columns of its table.
const std::vector<command_kit::Column>& modelColumns();
// Shows a model's details.
void showModel(service::Context& ctx, const std::string& modelId);
// Deletes a model.
void deleteModel(service::Context& ctx, const std::string& modelId);

// `models download MODEL-ID`: the model's metadata, then its content, each
// with a fresh token, into MODEL-ID-meta.txt and MODEL-ID-content.gzip; the
// content is fetched even when the metadata was refused. A file that cannot
// be written stops the command.
void runModels(service::Context& ctx, const command_kit::CommandArgs& args);

}  // namespace repository
