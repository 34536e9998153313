// Separation of a command's options from its positional arguments, as the
// host's command-line parser does it: options may stand before or after the
// positional arguments, "--" ends them, and an option written between
// positional arguments moves the ones after it to the front
// (`deploy M -b N F` gives N, F, M).
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "command_kit/command_args.h"

namespace cli {

struct ParsedArgs {
  std::vector<std::string> positional;
  std::vector<std::string> optionsOn;         // long names of the optionsOn on
  std::map<std::string, std::string> values;  // options with a value
  // Every value of the repeatable options, in the order given.
  std::map<std::string, std::vector<std::string>> repeated;
  // Positional words that stood after an option and were moved before the
  // ones in front of it (`deploy M -b N F` moves N and F before M).
  bool movedWords = false;
  bool help = false;                 // "--help" / "-h"
  bool anyOption = false;            // some option was given, even =false
  std::optional<std::string> error;  // e.g. "flag provided but not defined: -x"
  std::string unknownOption;         // with that error, the name given ("x")
};

// `args` are the words after the command word. Every command accepts
// "help, h"; `options` are the command's own.
ParsedArgs parseCommandArgs(const std::vector<std::string>& args,
                            std::span<const command_kit::Option> options);

}  // namespace cli
