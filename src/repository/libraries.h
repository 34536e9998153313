// Libraries: store, list, show, delete, and the libraries command.
#pragma once

#include <string>

#include "command_kit/command_args.h"
#include "command_kit/listing.h"
#include "service/context.h"

namespace repository {

// Each prints the service's refusal and returns; a file or a reply that
// cannot be read stops the command (util::Stop).

// `store libraries CONTENT DOCUMENT`: opens the content and reads the
// document, creates the library and uploads its content; when the content
// is not stored, names the library left behind.
void storeLibrary(service::Context& ctx, const std::string& contentPath,
                  const std::string& documentPath);
// Lists the libraries.
void listLibraries(service::Context& ctx);
// The columns of its table.
const std::vector<command_kit::Column>& libraryColumns();
// Shows a library's details.
void showLibrary(service::Context& ctx, const std::string& id);
// Deletes a library.
void deleteLibrary(service::Context& ctx, const std::string& id);

// `libraries download ID` (into NAME-VERSION.gzip), `libraries update ID
// DOCUMENT` (a JSON Patch of the metadata), `libraries update-content ID
// CONTENT`; any other form prints the usage text.
void runLibraries(service::Context& ctx, const command_kit::CommandArgs& args);

}  // namespace repository
