// Help texts of the command-line parser.
#pragma once

#include <string>

#include "cli/commands.h"

namespace cli {

inline constexpr const char* kAppName = "nimbrel ml";
// The version the parser shows for itself, not the plugin's.
inline constexpr const char* kAppVersion = "0.0.0";

// The values an option accepts, as "json or text"; empty for none.
std::string joinValues(std::span<const std::string_view> values);

// The help of one command: its name and description, its usage, and its
// options where it has any (with the values an option accepts).
std::string commandHelp(const Command& row);

// The application help: usage, version and every command with its
// description.
std::string appHelp();

}  // namespace cli
