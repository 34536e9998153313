// A command line as a handler receives it: the positional words, the options
// given, and the command's "Incorrect usage." text.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "service/context.h"
#include "terminal/ui.h"

namespace command_kit {

// An option a command accepts: `--long` or `-s` (an option may have no
// short name: `shortName` is then empty). An option without a value is on
// or off (`-b`, `--batch=false`); an option with a value takes the next word
// or the text after "=" (`-o json`, `--output=json`). An option with a value
// may list the values it accepts: any other is refused before the command runs,
// and completion offers them. A repeatable option keeps every value given
// (`--filter A=1 --filter B=2`); any other keeps the last. `help` is its
// line in the command's help. A hidden option is accepted but neither shown
// in the help nor offered by the completion of options. A failure of an
// option (a value missing or refused, the option written among the
// positional words) ends the command with status 1, unless `strictFailures`
// is false: deploy's `--batch` keeps the parser's status 0.
struct Option {
  enum class Kind { NoValue, Value };
  std::string_view longName;
  std::string_view shortName;
  Kind kind;
  std::span<const std::string_view> values = {};
  std::string_view help = {};
  bool repeatable = false;
  bool hidden = false;
  bool strictFailures = true;
};

struct CommandArgs {
  std::vector<std::string> words;             // positional arguments
  std::vector<std::string> optionsOn;         // long names of the options on
  bool anyOptionGiven = false;                // any option given (help too)
  std::map<std::string, std::string> values;  // by long name
  // Of the repeatable options, every value in the order given.
  std::map<std::string, std::vector<std::string>> repeated;
  std::span<const std::string_view> incorrectUsage;  // its block of lines
  // When an option stood among the positional words and was read as one:
  // the line that says so and shows the command line as it was meant,
  // written after the usage text.
  std::string misplacedOption;
  // In completion: the long name of the option whose value is asked for
  // (the last word given was that option), or empty.
  std::string completingValueOf;

  bool isSet(const Option& option) const;
  std::optional<std::string> valueOf(const Option& option) const;
  // Every value of a repeatable option; empty when it was not given.
  std::vector<std::string> valuesOf(const Option& option) const;
};

// A command's handler, or its completion: what a command row runs.
using Handler = void(service::Context& ctx, const CommandArgs& args);

// Prints the command's "Incorrect usage." block, one line each.
void printUsage(terminal::Ui& ui, const CommandArgs& args);

}  // namespace command_kit
