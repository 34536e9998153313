// Request bodies made from documents: a document text that must be a JSON
// object, and the compact wire form with members in byte order.
#pragma once

#include <string>

#include "service/documents.h"

namespace repository {

// The document text as a JSON object; anything else stops the command.
service::Document objectFromText(const std::string& text);

// The compact wire form; a value that cannot be written stops the command.
std::string wireJson(const service::Document& doc);

}  // namespace repository
