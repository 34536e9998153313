// The generic verbs `list`, `show`, `delete` and `store`: the kind word after
// the verb picks the operation of a subsystem.
#pragma once

#include "command_kit/command_args.h"
#include "service/context.h"

namespace cli {

void runList(service::Context& ctx, const command_kit::CommandArgs& args);
// The column names of a listing, for the value of `--sort` and `--filter`.
void completeListColumns(service::Context& ctx,
                         const command_kit::CommandArgs& args);
void runShow(service::Context& ctx, const command_kit::CommandArgs& args);
void runDelete(service::Context& ctx, const command_kit::CommandArgs& args);
// `store`: a kind word, or the content and document of a model.
void runStore(service::Context& ctx, const command_kit::CommandArgs& args);

}  // namespace cli
