// The framework members of a manifest as the service takes them.
#pragma once

#include <string>

#include "service/documents.h"

namespace training {

// A framework version as text: a text as it is, a number with exactly one
// digit after the point (2 -> "2.0", 1.5 -> "1.5"). Any other kind stops
// the command.
std::string frameworkVersionText(const service::Document& version);

// A `runtimes` member of `framework`, when present, must be one object; it
// becomes a list of that one object. Any other kind stops the command.
void runtimesAsList(service::Document& framework);

}  // namespace training
