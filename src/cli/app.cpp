#include "cli/app.h"

#include "cli/command_table.h"
#include "cli/handlers.h"
#include "cli/help.h"
#include "cli/parser.h"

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

int unknownCommand(terminal::Ui& ui, const std::string& word) {
  ui.errorText("No help topic for '" + word + "'\n");
  return 3;
}

void incorrectUsage(terminal::Ui& ui, const CommandRow& row, const std::string& error) {
  ui.out() << "Incorrect Usage: " << error << "\n\n" << commandHelp(row);
  ui.out().flush();
}

// The parser's own "help" command: the application help, or one command's.
int helpCommand(terminal::Ui& ui, const std::vector<std::string>& words) {
  if (words.empty()) {
    ui.out() << appHelp();
  } else if (const CommandRow* row = findCommand(words[0])) {
    ui.out() << commandHelp(*row);
  } else {
    return unknownCommand(ui, words[0]);
  }
  ui.out().flush();
  return 0;
}

// Options given before the command word belong to the application.
int appOptions(terminal::Ui& ui, const std::vector<std::string>& args, std::size_t& i) {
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
      ui.out() << kAppName << " version 0.0.0\n";
      ui.out().flush();
      return 1;
    }
    ui.out() << "Incorrect Usage. flag provided but not defined: -" << name << "\n\n"
             << appHelp();
    ui.out().flush();
    return 1;
  }
  return 0;
}

}  // namespace

int runApp(const std::vector<std::string>& input, service::Context& ctx) {
  terminal::Ui& ui = ctx.ui;
  std::vector<std::string> args = input;
  bool completing = !args.empty() && args.back() == kCompletionSwitch;
  if (completing) args.pop_back();

  if (completing) {
    const CommandRow* row = args.empty() ? nullptr : findCommand(args[0]);
    if (!row) {
      printCommandNames(ui);
      return 0;
    }
    ParsedArgs parsed = parseCommandArgs({args.begin() + 1, args.end()}, row->cliFlags);
    if (parsed.error) {
      incorrectUsage(ui, *row, *parsed.error);
      return 0;
    }
    if (auto complete = actionsFor(row->name).completion) {
      service::CommandArgs command{parsed.positional, false, parsed.anyOption};
      complete(ctx, command);
    }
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
  std::vector<std::string> rest(args.begin() + static_cast<std::ptrdiff_t>(first) + 1,
                                args.end());
  if (word == "help" || word == "h") return helpCommand(ui, rest);

  const CommandRow* row = findCommand(word);
  if (!row) return unknownCommand(ui, word);
  ParsedArgs parsed = parseCommandArgs(rest, row->cliFlags);
  if (parsed.error) {
    incorrectUsage(ui, *row, *parsed.error);
    return 0;
  }
  if (parsed.help) {
    ui.out() << commandHelp(*row);
    ui.out().flush();
    return 0;
  }
  service::CommandArgs command;
  command.words = std::move(parsed.positional);
  command.anyFlagSet = parsed.anyOption;
  for (const auto& flag : parsed.setFlags) {
    if (flag == "batch") command.batch = true;
  }
  if (auto handler = actionsFor(row->name).handler) handler(ctx, command);
  return 0;
}

}  // namespace cli
