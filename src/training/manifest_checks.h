// Building blocks of the manifest check, shared by its parts: typed member
// reads and the checks of the two object-storage references.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "service/documents.h"

namespace training::manifest_checks {

// The first problem found, as the message the user sees; none when the part
// checked is fine.
using Problem = std::optional<std::string>;

// The member `key` of `object`, or nullptr when absent.
const service::Document* member(const service::Document& object,
                                std::string_view key);

// The value as a text / an object; any other kind stops the command.
const std::string& requireText(const service::Document& value);
const service::Document& requireObject(const service::Document& value);

// The checks of `training_data_reference` and `training_results_reference`.
Problem checkDataReference(const service::Document& manifest);
Problem checkResultsReference(const service::Document& manifest);

// The connection checks of a reference of a supported `type`.
Problem checkConnection(const service::Document& reference,
                        std::string_view referenceName, std::string_view type);

}  // namespace training::manifest_checks
