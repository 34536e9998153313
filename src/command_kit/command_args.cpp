/*
 * Looks up options in a parsed command line by their long name, and prints a command's usage block
 * with any note about a misplaced option.
 */
#include "command_kit/command_args.h"

#include <algorithm>

namespace command_kit {

// Only the long name is compared, since optionsOn holds long names.
bool CommandArgs::isSet(const Option& option) const {
  return std::find(optionsOn.begin(), optionsOn.end(), option.longName) !=
         optionsOn.end();
}

// An option that was never given yields nullopt.
std::optional<std::string> CommandArgs::valueOf(const Option& option) const {
  auto found = values.find(std::string(option.longName));
  if (found == values.end()) return std::nullopt;
  return found->second;
}

std::vector<std::string> CommandArgs::valuesOf(const Option& option) const {
  auto found = repeated.find(std::string(option.longName));
  if (found == repeated.end()) return {};
  return found->second;
}

void printUsage(terminal::Ui& ui, const CommandArgs& args) {
  for (std::string_view line : args.incorrectUsage) ui.say(line);
  ui.noteUsageShown();
  // The misplaced-option line goes to standard error after the usage text, and only when the
  // parser recorded one.
  if (!args.misplacedOption.empty()) {
    ui.errorText("The usage text was printed because " + args.misplacedOption +
                 "\n");
  }
}

}  // namespace command_kit
