// Frameworks: the listing of those the service trains with, and the
// framework members of a manifest as the service takes them.
#pragma once

#include <string>

#include "command_kit/listing.h"
#include "service/context.h"
#include "service/documents.h"

namespace training {

// Prints the frameworks in the service's order; a refusal is reported, a
// reply that cannot be read stops the command.
void listFrameworks(service::Context& ctx);
// The columns of its table.
const std::vector<command_kit::Column>& frameworkColumns();

// A framework version as text: a text as it is, a number with exactly one
// digit after the point (2 -> "2.0", 1.5 -> "1.5"). Any other kind stops
// the command.
std::string frameworkVersionText(const service::Document& version);

// A `runtimes` member of `framework`, when present, must be one object; it
// becomes a list of that one object. Any other kind stops the command.
void makeRuntimesList(service::Document& framework);

}  // namespace training
