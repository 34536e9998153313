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
  // The first positional word, before any "--" that leaves the words after
  // it to the user, that is one of the command's options or begins with
  // "--": written after the words that followed an option, it is read as a
  // word. Its index in `positional`.
  std::optional<std::size_t> misplaced;
  bool help = false;                 // "--help" / "-h"
  bool anyOption = false;            // some option was given, even =false
  std::optional<std::string> error;  // e.g. "flag provided but not defined: -x"
  // The known option the error is about (a value missing or refused).
  const command_kit::Option* errorOption = nullptr;
  std::string unknownOption;  // with that error, the name given ("x")
};

// `args` are the words after the command word. Every command accepts
// "help, h"; `options` are the command's own.
ParsedArgs parseCommandArgs(const std::vector<std::string>& args,
                            std::span<const command_kit::Option> options);

// `args` (the words after the command word) as they were meant when an
// option stood among the positional words: every option with its value
// first, then the other words, each group in the order given; a "--" and
// the words after it stay last.
std::vector<std::string> wordsAsMeant(
    const std::vector<std::string>& args,
    std::span<const command_kit::Option> options);

// The option among `options` (or help) that a word such as "--limit",
// "-o" or "--output=json" names, or nullptr.
const command_kit::Option* optionNamed(
    std::string_view word, std::span<const command_kit::Option> options);

}  // namespace cli
