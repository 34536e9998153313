/*
 * Separates a command's options from its positional words. parseCommandArgs first reorders the
 * words so options come first, then reads options until the first non-option word or "--". Values
 * are kept by long name, switches in optionsOn, and the rest becomes positional. findMisplaced
 * then records a positional word that still names an option, and wordsAsMeant with optionNamed
 * lets callers rebuild the order the user meant. Any error stops reading and returns the partial
 * result with error set.
 */
#include "cli/parser.h"

#include <algorithm>
#include <string_view>

namespace cli {

namespace {

// A lone "-" is too short to count, so it stays a positional word.
bool looksLikeOption(const std::string& arg) {
  return arg.size() > 1 && arg[0] == '-';
}

// Boolean values as the parser reads them after "=".
std::optional<bool> parseBool(std::string_view v) {
  // Only these spellings are accepted; anything else, such as "yes", gives nullopt, which becomes
  // an "invalid boolean value" error.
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

// The built-in help option is checked before the command's own, so a command option named "help"
// or "h" is never found.
constexpr command_kit::Option kHelp{.longName = "help",
                                    .shortName = "h",
                                    .kind = command_kit::Option::Kind::NoValue,
                                    .strictFailures = false};

// A known option by either of its names, or nullptr.
const command_kit::Option* lookup(
    std::string_view name, std::span<const command_kit::Option> options) {
  if (name == kHelp.longName || name == kHelp.shortName) return &kHelp;
  for (const auto& option : options) {
    if (name == option.longName || name == option.shortName) return &option;
  }
  return nullptr;
}

// Where the words after a "--" begin in `positional`: those are the
// user's, whatever they look like.
std::size_t userWordsFrom(const std::vector<std::string>& positional) {
  // Without a "--" this returns the size, so the whole vector is searched.
  auto it = std::find(positional.begin(), positional.end(), "--");
  return static_cast<std::size_t>(it - positional.begin());
}

bool isMisplacedOption(const std::string& word,
                       std::span<const command_kit::Option> options) {
  // Any word starting with "--" counts, even an unknown one; a single-dash word counts only when
  // it names a known option, so "-5" stays a word unless some option is named "5".
  return word.starts_with("--") || optionNamed(word, options);
}

// Notes the first positional word that is an option: `wordsAfterTerminator`
// when a "--" read among the options left every word to the user.
void findMisplaced(ParsedArgs& result,
                   std::span<const command_kit::Option> options,
                   bool wordsAfterTerminator) {
  // After a "--" read among the options, every positional word is the user's and none is reported.
  if (wordsAfterTerminator) return;
  std::size_t end = userWordsFrom(result.positional);
  for (std::size_t k = 0; k < end; ++k) {
    if (isMisplacedOption(result.positional[k], options)) {
      result.misplaced = k;
      return;
    }
  }
}

}  // namespace

const command_kit::Option* optionNamed(
    std::string_view word, std::span<const command_kit::Option> options) {
  // Strips one or two dashes and any "=value": "--output=json" gives "output"; "--=x" leaves an
  // empty name and yields nullptr.
  if (!looksLikeOption(std::string(word))) return nullptr;
  std::string_view name = word.substr(word[1] == '-' ? 2 : 1);
  name = name.substr(0, name.find('='));
  if (name.empty()) return nullptr;
  return lookup(name, options);
}

// With -b taking a value, ["M","-b","N","F"] gives meant ["-b","N"] and words ["M","F"], returned
// as ["-b","N","M","F"].
std::vector<std::string> wordsAsMeant(
    const std::vector<std::string>& args,
    std::span<const command_kit::Option> options) {
  std::vector<std::string> meant;
  std::vector<std::string> words;
  std::size_t end = userWordsFrom(args);
  for (std::size_t k = 0; k < end; ++k) {
    const std::string& word = args[k];
    if (!isMisplacedOption(word, options)) {
      words.push_back(word);
      continue;
    }
    meant.push_back(word);
    const command_kit::Option* known = optionNamed(word, options);
    bool takesValue = known &&
                      known->kind == command_kit::Option::Kind::Value &&
                      word.find('=') == std::string::npos;
    // The value is taken only from before the "--", so an option never takes "--" or a word after
    // it as its value.
    if (takesValue && k + 1 < end) meant.push_back(args[++k]);
  }
  meant.insert(meant.end(), words.begin(), words.end());
  meant.insert(meant.end(), args.begin() + static_cast<std::ptrdiff_t>(end),
               args.end());
  return meant;
}

ParsedArgs parseCommandArgs(const std::vector<std::string>& args,
                            std::span<const command_kit::Option> options) {
  ParsedArgs result;

  // Options first: from the first option-looking word up to "--", followed
  // by the words before it, then "--" and everything after.
  std::vector<std::string> sequence;
  // With -b a switch, ["M","-b","N","F"] becomes ["-b","N","F","M"], which leaves N, F and M as
  // positional words.
  auto firstOption = args.end();
  auto terminator = args.end();
  for (auto it = args.begin(); it != args.end(); ++it) {
    if (*it == "--") {
      terminator = it;
      break;
    }
    // Only the first option-looking word is kept, and the search stops at the first "--".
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
  bool terminatorRead = false;
  for (; i < sequence.size(); ++i) {
    const std::string& arg = sequence[i];
    if (arg == "--") {
      ++i;
      terminatorRead = true;
      break;
    }
    // The first non-option word ends the options; every later word is positional even if it looks
    // like an option, which findMisplaced then reports.
    if (!looksLikeOption(arg)) break;
    std::size_t dashes = arg[1] == '-' ? 2 : 1;
    std::string_view name = std::string_view(arg).substr(dashes);
    // Rejects names such as "---x" or "--=1".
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
    // This is set before the unknown-name check, so even an unknown option counts as given.
    result.anyOption = true;
    if (!known) {
      result.error = "flag provided but not defined: -" + std::string(name);
      result.unknownOption = std::string(name);
      return result;
    }
    // Results are keyed by long name, so "-o" and "--output" land on the same entry.
    std::string longName(known->longName);
    if (known->kind == command_kit::Option::Kind::Value) {
      if (!value) {
        // A value option as the last word is an error. Otherwise the next word is taken whatever
        // it looks like: "-o --x" gives the value "--x".
        if (i + 1 >= sequence.size()) {
          result.error = "flag needs an argument: -" + std::string(name);
          result.errorOption = known;
          return result;
        }
        value = sequence[++i];
      }
      // A later occurrence overwrites the single value; only repeatable options keep every value
      // in repeated.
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
        result.errorOption = known;
        return result;
      }
      on = *parsed;
    }
    auto& set = result.optionsOn;
    // Removing the name first keeps it listed once and lets the last setting win: "--v --v=false"
    // leaves it off.
    set.erase(std::remove(set.begin(), set.end(), longName), set.end());
    if (on) set.push_back(longName);
    if (longName == "help") result.help = on;
  }
  const auto read = static_cast<std::ptrdiff_t>(i);
  result.positional.assign(sequence.begin() + read, sequence.end());
  // Must run after positional is filled, because it indexes into it.
  findMisplaced(result, options, terminatorRead);
  // Words stood both before the first option and after the options (before
  // any "--"): the later ones now come first.
  if (firstOption != args.begin() && firstOption != args.end()) {
    const auto optionPart = static_cast<std::size_t>(terminator - firstOption);
    result.movedWords = i < optionPart;
  }
  return result;
}

}  // namespace cli
