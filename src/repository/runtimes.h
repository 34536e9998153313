// Runtimes: store, list, show, delete, and the runtimes command.
#pragma once

#include <string>

#include "command_kit/command_args.h"
#include "command_kit/listing.h"
#include "service/context.h"

namespace repository {

// Each prints the service's refusal and returns; a file or a reply that
// cannot be read stops the command (util::Stop).

// `store runtimes DOCUMENT`: creates a runtime from the document (a JSON
// object, sent re-encoded) and reports its id.
void storeRuntime(service::Context& ctx, const std::string& documentPath);
// Lists the runtimes.
void listRuntimes(service::Context& ctx);
// The columns of its table.
const std::vector<command_kit::Column>& runtimeColumns();
// Shows a runtime's details.
void showRuntime(service::Context& ctx, const std::string& id);
// Deletes a runtime.
void deleteRuntime(service::Context& ctx, const std::string& id);

// `runtimes download ID` (into NAME.txt), `runtimes upload ID CONTENT`,
// `runtimes update ID DOCUMENT` (a JSON Patch of the metadata); any other
// form prints the usage text.
void runRuntimes(service::Context& ctx, const command_kit::CommandArgs& args);

}  // namespace repository
