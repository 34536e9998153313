// The plugin's fifteen commands, declared once: they feed both the metadata
// handshake and the command-line parser.
#pragma once

#include <span>
#include <string_view>

namespace cli {

// A boolean option the parser accepts: a long name with two dashes and a
// one-letter name with one.
struct CliFlag {
  std::string_view longName;
  std::string_view shortName;
};

struct CommandRow {
  std::string_view name;
  std::string_view description;
  std::string_view usage;
  std::span<const CliFlag> cliFlags;
};

// The rows in table order.
std::span<const CommandRow> commandTable();

// The row of a command word, or nullptr.
const CommandRow* findCommand(std::string_view name);

}  // namespace cli
