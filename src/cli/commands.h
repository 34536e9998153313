// The plugin's commands, one row each: what the handshake, the help, the
// completion option and the dispatch read.
#pragma once

#include <span>
#include <string_view>

#include "command_kit/command_args.h"
#include "service/context.h"

namespace cli {

// The completion of the commands that complete nothing.
void completeNothing(service::Context& ctx,
                     const command_kit::CommandArgs& args);
inline constexpr command_kit::Handler& kNoCompletion = completeNothing;

inline constexpr std::span<const command_kit::Option> kNoOptions{};

// Every piece is given, in this order, when the table is compiled.
struct Command {
  consteval Command(std::string_view commandName, std::string_view summary,
                    std::string_view helpUsage,
                    std::span<const command_kit::Option> commandOptions,
                    command_kit::Handler& run, command_kit::Handler& complete,
                    std::span<const std::string_view> usageBlock,
                    std::span<const std::string_view> exampleLines)
      : name(commandName),
        description(summary),
        usage(helpUsage),
        options(commandOptions),
        handler(&run),
        completion(&complete),
        incorrectUsage(usageBlock),
        examples(exampleLines) {}

  std::string_view name;
  std::string_view description;
  std::string_view usage;  // the usage of the help and of the handshake
  std::span<const command_kit::Option> options;
  command_kit::Handler* handler;
  command_kit::Handler* completion;
  // What the handler prints for a form it does not know
  // (command_kit::printUsage).
  std::span<const std::string_view> incorrectUsage;
  // One or two command lines that show the command at work, shown after
  // its help.
  std::span<const std::string_view> examples;
};

// The rows in table order.
std::span<const Command> commandTable();

// The row of a command word, or nullptr.
const Command* findCommand(std::string_view name);

}  // namespace cli
