// Separation of a command's options from its positional arguments, as the
// host's command-line parser does it: options may stand before or after the
// positional arguments, "--" ends them, and an option written between
// positional arguments moves the ones after it to the front
// (`deploy M -b N F` gives N, F, M).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cli/command_table.h"

namespace cli {

struct ParsedArgs {
  std::vector<std::string> positional;
  std::vector<std::string> setFlags;  // long names of the options given
  bool help = false;                  // "--help" / "-h"
  bool anyOption = false;             // some option was given, even =false
  std::optional<std::string> error;   // e.g. "flag provided but not defined: -x"
};

// `args` are the words after the command word. Every command accepts
// "help, h"; `flags` are the command's own boolean options.
ParsedArgs parseCommandArgs(const std::vector<std::string>& args,
                            std::span<const CliFlag> flags);

}  // namespace cli
