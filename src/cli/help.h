// Help texts of the command-line parser.
#pragma once

#include <string>

#include "cli/command_table.h"

namespace cli {

inline constexpr const char* kAppName = "nimbrel ml";

// The help of one command: its name and description, its usage, and its
// options where it has any.
std::string commandHelp(const CommandRow& row);

// The application help: usage, version and every command with its
// description.
std::string appHelp();

}  // namespace cli
