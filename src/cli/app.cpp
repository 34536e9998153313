#include "cli/app.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "cli/commands.h"
#include "cli/help.h"
#include "cli/parser.h"
#include "command_kit/output_format.h"
#include "terminal/width.h"
#include "util/nearest_word.h"
#include "util/stop.h"

namespace cli {

namespace {

void printCommandNames(terminal::Ui& ui) {
  std::string text;
  for (const auto& row : commandTable()) {
    text += row.name;
    text += '\n';
  }
  text += "help\nh\n";
  ui.out() << text;
  ui.out().flush();
}

// The command words and the parser's own help command.
std::vector<std::string_view> commandWords() {
  std::vector<std::string_view> words;
  for (const auto& row : commandTable()) words.push_back(row.name);
  words.push_back("help");
  return words;
}

int unknownCommand(terminal::Ui& ui, const std::string& word) {
  std::string text = "No help topic for '" + word + "'\n";
  std::string hint = util::didYouMean(word, commandWords());
  if (!hint.empty()) text += hint + "\n";
  ui.errorText(text);
  return 3;
}

void incorrectUsage(terminal::Ui& ui, const Command& row,
                    const std::string& error) {
  ui.out() << "Incorrect Usage: " << error << "\n\n" << commandHelp(row);
  ui.out().flush();
  ui.noteUsageShown();
}

// The status of an option error: 1, with a line on standard error, when it
// is about an option of the plugin's own whose failures end so (a value
// missing or refused); the parser's 0 otherwise.
int optionFailureStatus(terminal::Ui& ui, const ParsedArgs& parsed) {
  if (!parsed.errorOption || !parsed.errorOption->strictFailures) return 0;
  ui.errorLine("the option --" + std::string(parsed.errorOption->longName) +
               " was not given as it must be (" + *parsed.error +
               "); see the usage above.");
  return 1;
}

// A command's help on standard output, and its examples after it on
// standard error.
void showCommandHelp(terminal::Ui& ui, const Command& row) {
  ui.out() << commandHelp(row);
  ui.out().flush();
  ui.errorText(commandExamples(row));
}

// When an option stood between positional words, the words after it were
// moved to the front: one line on standard error says how they were read.
void sayMovedWords(terminal::Ui& ui,
                   const std::vector<std::string>& positional) {
  std::string read;
  for (const auto& word : positional) read += (read.empty() ? "" : " ") + word;
  ui.errorText("Note: the words were read in the order '" + read +
               "': an option between words moves the words after it to the "
               "front; write options after all the words.\n");
}

// Completion of an option, from the last word given: the values of an
// option that lists them when the word is that option (`-o`, `--output`),
// or else the options whose long form the word begins (`-`, `--out`). True
// when it printed candidates.
bool completeOption(terminal::Ui& ui, const Command& row,
                    const std::string& last) {
  if (last.empty() || last[0] != '-') return false;
  std::string candidates;
  for (const auto& option : row.options) {
    if (option.hidden) continue;
    std::string longForm = "--" + std::string(option.longName);
    bool shortForm = !option.shortName.empty() &&
                     last == "-" + std::string(option.shortName);
    if (last == longForm || shortForm) {
      for (std::string_view value : option.values) {
        candidates += value;
        candidates += '\n';
      }
      break;
    }
    if (longForm.starts_with(last)) candidates += longForm + '\n';
  }
  if (candidates.empty()) return false;
  ui.out() << candidates;
  ui.out().flush();
  return true;
}

// Whether the options read so far ask for JSON output.
bool asksForJson(const ParsedArgs& parsed) {
  auto found =
      parsed.values.find(std::string(command_kit::kOutputOption.longName));
  return found != parsed.values.end() && found->second == "json";
}

// A value typed in another letter case than the option lists it (`-o JSON`)
// is read as the listed one.
void readListedValues(const Command& row, ParsedArgs& parsed) {
  for (const auto& option : row.options) {
    auto given = parsed.values.find(std::string(option.longName));
    if (given == parsed.values.end()) continue;
    for (std::string_view value : option.values) {
      if (util::asciiLowerCase(value) == util::asciiLowerCase(given->second)) {
        given->second = std::string(value);
      }
    }
  }
}

// After the usage text of an option the command does not know, on standard
// error, the form meant when the name is another tool's way of asking for
// an output (`--json`).
void hintOutputOption(terminal::Ui& ui, const Command& row,
                      const std::string& name) {
  if (name != "json" && name != "text") return;
  const bool takesOutput =
      std::any_of(row.options.begin(), row.options.end(), [](const auto& o) {
        return o.longName == command_kit::kOutputOption.longName;
      });
  if (takesOutput) ui.errorText("Did you mean '-o " + name + "'?\n");
}

// An option given a value it does not accept: reported, and true.
bool refuseUnknownValue(terminal::Ui& ui, const Command& row,
                        const ParsedArgs& parsed) {
  for (const auto& option : row.options) {
    if (option.values.empty()) continue;
    auto given = parsed.values.find(std::string(option.longName));
    if (given == parsed.values.end()) continue;
    for (std::string_view value : option.values) {
      if (value == given->second) return false;
    }
    ui.failed("Unknown value '" + given->second + "' for --" +
              std::string(option.longName) + ": use " +
              joinValues(option.values) + ".");
    return true;
  }
  return false;
}

// The parser's own "help" command: the application help, or one command's.
int helpCommand(terminal::Ui& ui, const std::vector<std::string>& words) {
  if (words.empty()) {
    ui.out() << appHelp();
  } else if (const Command* row = findCommand(words[0])) {
    showCommandHelp(ui, *row);
    return 0;
  } else {
    return unknownCommand(ui, words[0]);
  }
  ui.out().flush();
  return 0;
}

// Options given before the command word belong to the application.
int appOptions(terminal::Ui& ui, const std::vector<std::string>& args,
               std::size_t& i) {
  for (; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") {
      ++i;
      break;
    }
    if (arg.size() < 2 || arg[0] != '-') break;
    std::string name = arg.substr(arg[1] == '-' ? 2 : 1);
    if (name == "help" || name == "h") {
      ui.out() << appHelp();
      ui.out().flush();
      return 1;
    }
    if (name == "version" || name == "v") {
      ui.out() << appVersionLine();
      ui.out().flush();
      return 1;
    }
    ui.out() << "Incorrect Usage. flag provided but not defined: -" << name
             << "\n\n"
             << appHelp();
    ui.out().flush();
    ui.noteUsageShown();
    return 1;
  }
  return 0;
}

// What the handler (or the completion) of the command receives.
command_kit::CommandArgs commandArgs(const Command& row, ParsedArgs parsed) {
  command_kit::CommandArgs args;
  args.words = std::move(parsed.positional);
  args.optionsOn = std::move(parsed.optionsOn);
  args.anyOptionGiven = parsed.anyOption;
  args.values = std::move(parsed.values);
  args.incorrectUsage = row.incorrectUsage;
  args.repeated = std::move(parsed.repeated);
  return args;
}

// A word as a shell reads it: quoted when it holds anything but letters,
// digits and a few safe marks; control characters shown escaped.
std::string shellWord(const std::string& word) {
  bool plain = !word.empty();
  for (unsigned char c : word) {
    if (!std::isalnum(c) &&
        std::string_view("-_./:=@%+,").find(static_cast<char>(c)) ==
            std::string_view::npos) {
      plain = false;
    }
  }
  if (plain) return word;
  std::string quoted = "'";
  for (char c : word)
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return terminal::visible(quoted + "'");
}

// Why the option word among the positional words was read as a word, and
// the command line as it was meant.
std::string misplacedReason(const Command& row,
                            const std::vector<std::string>& args,
                            const ParsedArgs& parsed) {
  std::string meant = "nb ml " + std::string(row.name);
  for (const auto& word : wordsAsMeant(args, row.options)) {
    meant += " " + shellWord(word);
  }
  return "'" + terminal::visible(parsed.positional[*parsed.misplaced]) +
         "' stands among the words, where it is read as a word: after an "
         "option written before the words, every option goes before them "
         "too; did you mean: " +
         meant;
}

// Runs the handler of a command line on which an option stood among the
// positional words: the command sends nothing, and says why with the line
// as it was meant (after its usage text, when it printed that instead).
// Status 1 when the word is an option of the plugin's own whose failures
// end so.
int runWithMisplacedOption(service::Context& ctx, const Command& row,
                           const std::vector<std::string>& args,
                           ParsedArgs parsed) {
  terminal::Ui& ui = ctx.ui;
  std::string reason = misplacedReason(row, args, parsed);
  const command_kit::Option* named =
      optionNamed(parsed.positional[*parsed.misplaced], row.options);
  bool strict = named && named->strictFailures;
  command_kit::CommandArgs commandLine = commandArgs(row, std::move(parsed));
  commandLine.misplacedOption = reason;
  ctx.stopBeforeRequests = reason;
  // Said once: by the first request, by the usage text, or here.
  auto sayUnlessSaid = [&] {
    if (!ctx.stopBeforeRequests.empty() && !ui.usageShown()) {
      ui.errorLine(ctx.stopBeforeRequests);
    }
    ctx.stopBeforeRequests.clear();
  };
  try {
    row.handler(ctx, commandLine);
  } catch (const util::Stop&) {
    sayUnlessSaid();
    throw;
  }
  sayUnlessSaid();
  return strict ? 1 : 0;
}

// In completion, an option that takes a value and lists none, given last:
// its value is what is asked for. Returns its long name, or empty.
std::string optionAwaitingValue(const Command& row, const std::string& last) {
  for (const auto& option : row.options) {
    if (option.kind != command_kit::Option::Kind::Value ||
        !option.values.empty())
      continue;
    if (last == "--" + std::string(option.longName) ||
        (!option.shortName.empty() &&
         last == "-" + std::string(option.shortName))) {
      return std::string(option.longName);
    }
  }
  return {};
}

}  // namespace

int runApp(const std::vector<std::string>& input, service::Context& ctx) {
  terminal::Ui& ui = ctx.ui;
  std::vector<std::string> args = input;
  bool completing = !args.empty() && args.back() == kCompletionOption;
  if (completing) args.pop_back();

  if (completing) {
    const Command* row = args.empty() ? nullptr : findCommand(args[0]);
    if (!row) {
      printCommandNames(ui);
      return 0;
    }
    std::string awaiting =
        args.size() > 1 ? optionAwaitingValue(*row, args.back()) : "";
    if (!awaiting.empty()) args.pop_back();
    if (awaiting.empty() && args.size() > 1 &&
        completeOption(ui, *row, args.back())) {
      return 0;
    }
    ParsedArgs parsed =
        parseCommandArgs({args.begin() + 1, args.end()}, row->options);
    if (parsed.error) {
      incorrectUsage(ui, *row, *parsed.error);
      return 0;
    }
    command_kit::CommandArgs commandLine = commandArgs(*row, std::move(parsed));
    commandLine.completingValueOf = awaiting;
    row->completion(ctx, commandLine);
    return 0;
  }

  if (args.empty()) {
    ui.out() << appHelp();
    ui.out().flush();
    return 0;
  }
  std::size_t first = 0;
  if (appOptions(ui, args, first) != 0) return 0;
  if (first >= args.size()) {
    ui.out() << appHelp();
    ui.out().flush();
    return 0;
  }
  const std::string& word = args[first];
  std::vector<std::string> rest(
      args.begin() + static_cast<std::ptrdiff_t>(first) + 1, args.end());
  if (word == "help" || word == "h") return helpCommand(ui, rest);

  const Command* row = findCommand(word);
  if (!row) return unknownCommand(ui, word);
  ParsedArgs parsed = parseCommandArgs(rest, row->options);
  if (parsed.error) {
    // A script that asked for JSON reads nothing on standard output.
    if (asksForJson(parsed)) {
      ui.out().flush();
      ui.err() << "Incorrect Usage: " << *parsed.error << "\n\n"
               << commandHelp(*row);
      ui.err().flush();
      ui.noteUsageShown();
      return 1;
    }
    incorrectUsage(ui, *row, *parsed.error);
    hintOutputOption(ui, *row, parsed.unknownOption);
    return optionFailureStatus(ui, parsed);
  }
  readListedValues(*row, parsed);
  if (parsed.help) {
    showCommandHelp(ui, *row);
    return 0;
  }
  if (refuseUnknownValue(ui, *row, parsed)) return 1;
  if (asksForJson(parsed)) {
    ui.setJsonMode(terminal::Colors(
        terminal::shouldUseColors(ctx.env, ui.errIsTerminal())));
  }
  if (parsed.misplaced) {
    return runWithMisplacedOption(ctx, *row, rest, std::move(parsed));
  }
  if (parsed.movedWords) sayMovedWords(ui, parsed.positional);
  row->handler(ctx, commandArgs(*row, std::move(parsed)));
  return 0;
}

}  // namespace cli
