// The training-definition id inside a training run's `definition_href`.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace training {

// The run of letters, digits, backslashes and hyphens that follows the last
// "/v3/ml_assets/training_definitions/" of the first line that holds one
// (a versioned reference yields the definition id alone); empty when another
// character or nothing follows. nullopt when no line holds that path.
std::optional<std::string> definitionIdFromHref(std::string_view href);

}  // namespace training
