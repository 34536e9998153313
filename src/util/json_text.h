// JSON text for the wire: strings escaped as the service and the host expect
// (`<`, `>`, `&`, U+2028 and U+2029 as \u escapes, invalid UTF-8 replaced),
// numbers in their shortest exact form, keys in byte order, no spaces.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace util {

// Appends `text` as a quoted JSON string.
void appendJsonString(std::string& out, std::string_view text);

// A floating-point number as JSON writes it: the shortest text that reads
// back exactly, in plain decimal notation unless the magnitude is below 1e-6
// or from 1e21 on (then with an exponent, "1e+21", "1e-7"). Whole numbers
// print without a point ("2"). Throws std::domain_error for NaN and infinity.
std::string formatJsonNumber(double value);

// The compact wire form of a document. Objects are written in byte order of
// their keys. Iterative, so any depth that could be built can be written.
std::string writeJson(const nlohmann::json& value);

}  // namespace util
