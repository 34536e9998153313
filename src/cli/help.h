// Help texts of the command-line parser.
#pragma once

#include <string>

#include "cli/commands.h"

namespace cli {

inline constexpr const char* kAppName = "nimbrel ml";

// The values an option accepts, as "json or text"; empty for none.
std::string joinValues(std::span<const std::string_view> values);

// The help of one command: its name and description, its usage, and its
// options where it has any (each with the values it accepts and what it
// does).
std::string commandHelp(const Command& row);

// The lines shown after a command's help, on standard error: its examples.
std::string commandExamples(const Command& row);

// "nimbrel ml version 2.1.7": the answer to `--version`.
std::string appVersionLine();

// The application help: what the plugin is for, usage, version and every
// command with its description.
std::string appHelp();

}  // namespace cli
