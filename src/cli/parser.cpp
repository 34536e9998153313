#include "cli/parser.h"

#include <algorithm>
#include <string_view>

namespace cli {

namespace {

bool looksLikeOption(const std::string& arg) {
  return arg.size() > 1 && arg[0] == '-';
}

// Boolean values as the parser reads them after "=".
std::optional<bool> parseBool(std::string_view v) {
  if (v == "1" || v == "t" || v == "T" || v == "true" || v == "TRUE" ||
      v == "True") {
    return true;
  }
  if (v == "0" || v == "f" || v == "F" || v == "false" || v == "FALSE" ||
      v == "False") {
    return false;
  }
  return std::nullopt;
}

constexpr command_kit::Option kHelp{"help", "h",
                                    command_kit::Option::Kind::NoValue};

// A known option by either of its names, or nullptr.
const command_kit::Option* lookup(
    std::string_view name, std::span<const command_kit::Option> options) {
  if (name == kHelp.longName || name == kHelp.shortName) return &kHelp;
  for (const auto& option : options) {
    if (name == option.longName || name == option.shortName) return &option;
  }
  return nullptr;
}

}  // namespace

ParsedArgs parseCommandArgs(const std::vector<std::string>& args,
                            std::span<const command_kit::Option> options) {
  ParsedArgs result;

  // Options first: from the first option-looking word up to "--", followed
  // by the words before it, then "--" and everything after.
  std::vector<std::string> sequence;
  auto firstOption = args.end();
  auto terminator = args.end();
  for (auto it = args.begin(); it != args.end(); ++it) {
    if (*it == "--") {
      terminator = it;
      break;
    }
    if (looksLikeOption(*it) && firstOption == args.end()) firstOption = it;
  }
  if (firstOption == args.end()) {
    sequence = args;
  } else {
    sequence.assign(firstOption, terminator);
    sequence.insert(sequence.end(), args.begin(), firstOption);
    sequence.insert(sequence.end(), terminator, args.end());
  }

  std::size_t i = 0;
  for (; i < sequence.size(); ++i) {
    const std::string& arg = sequence[i];
    if (arg == "--") {
      ++i;
      break;
    }
    if (!looksLikeOption(arg)) break;
    std::size_t dashes = arg[1] == '-' ? 2 : 1;
    std::string_view name = std::string_view(arg).substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      result.error = "bad flag syntax: " + arg;
      return result;
    }
    std::optional<std::string_view> value;
    if (auto eq = name.find('='); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    const command_kit::Option* known = lookup(name, options);
    result.anyOption = true;
    if (!known) {
      result.error = "flag provided but not defined: -" + std::string(name);
      result.unknownOption = std::string(name);
      return result;
    }
    std::string longName(known->longName);
    if (known->kind == command_kit::Option::Kind::Value) {
      if (!value) {
        if (i + 1 >= sequence.size()) {
          result.error = "flag needs an argument: -" + std::string(name);
          return result;
        }
        value = sequence[++i];
      }
      result.values[longName] = std::string(*value);
      if (known->repeatable) result.repeated[longName].emplace_back(*value);
      continue;
    }
    bool on = true;
    if (value) {
      auto parsed = parseBool(*value);
      if (!parsed) {
        result.error = "invalid boolean value \"" + std::string(*value) +
                       "\" for -" + std::string(name) + ": parse error";
        return result;
      }
      on = *parsed;
    }
    auto& set = result.optionsOn;
    set.erase(std::remove(set.begin(), set.end(), longName), set.end());
    if (on) set.push_back(longName);
    if (longName == "help") result.help = on;
  }
  result.positional.assign(sequence.begin() + static_cast<std::ptrdiff_t>(i),
                           sequence.end());
  // Words stood both before the first option and after the options (before
  // any "--"): the later ones now come first.
  if (firstOption != args.begin() && firstOption != args.end()) {
    const auto optionPart = static_cast<std::size_t>(terminator - firstOption);
    result.movedWords = i < optionPart;
  }
  return result;
}

}  // namespace cli
