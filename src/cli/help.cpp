/*
 * Builds the help texts as returned strings: one command's NAME, USAGE and OPTIONS block, its
 * example lines, the version line, and the application help. The application help lists every row
 * of commandTable plus a help entry, with the names padded into one column.
 */
#include "cli/help.h"

#include <algorithm>
#include <vector>

#include "util/build_info.h"

namespace cli {

// A separator goes before every value but the first, and " or " before the last:
// {"json","text","yaml"} gives "json, text or yaml", one value gives itself, and none gives "".
std::string joinValues(std::span<const std::string_view> values) {
  std::string text;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) text += i + 1 == values.size() ? " or " : ", ";
    text += values[i];
  }
  return text;
}

std::string commandHelp(const Command& row) {
  std::string text = "NAME:\n   ";
  text += row.name;
  text += " - ";
  text += row.description;
  text += "\nUSAGE:\n   ";
  text += row.usage;
  text += '\n';
  // The OPTIONS heading is written only when some option is visible, so a command with only hidden
  // options shows no empty heading.
  if (std::any_of(row.options.begin(), row.options.end(),
                  [](const command_kit::Option& o) { return !o.hidden; })) {
    text += "\nOPTIONS:\n";
    for (const auto& option : row.options) {
      if (option.hidden) continue;
      bool takesValue = option.kind == command_kit::Option::Kind::Value;
      text += "   --";
      text += option.longName;
      if (takesValue) text += " value";
      if (!option.shortName.empty()) {
        text += ", -";
        text += option.shortName;
        if (takesValue) text += " value";
      }
      text += '\t';
      text += joinValues(option.values);
      // The ": " appears only when both the accepted values and a help text exist, as in "json or
      // text: output format".
      if (!option.values.empty() && !option.help.empty()) text += ": ";
      text += option.help;
      text += '\n';
    }
  }
  text += '\n';
  return text;
}

std::string commandExamples(const Command& row) {
  // With no examples the result is "", so nothing is written.
  if (row.examples.empty()) return {};
  std::string text = "EXAMPLES:\n";
  for (std::string_view example : row.examples) {
    text += "   ";
    text += example;
    text += '\n';
  }
  return text;
}

std::string appVersionLine() {
  return std::string(kAppName) + " version " + util::kVersionText + "\n";
}

std::string appHelp() {
  struct Line {
    std::string names;
    std::string_view text;
  };
  std::vector<Line> lines;
  for (const auto& row : commandTable())
    lines.push_back({std::string(row.name), row.description});
  // The help entry is appended before the width is measured, so its names also set the column
  // width.
  lines.push_back(
      {"help, h", "Shows a list of commands or help for one command"});
  std::size_t width = 0;
  for (const auto& line : lines) width = std::max(width, line.names.size());

  std::string text = "NAME:\n   ";
  text += kAppName;
  text +=
      " - Manage machine learning lifecycle on Vorlane Cloud: training, the "
      "Qorix repository, deployments and scoring\n\nUSAGE:\n   ";
  text += kAppName;
  text +=
      " [global options] command [command options] [arguments...]\n\n"
      "VERSION:\n   ";
  text += util::kVersionText;
  text += "\n\nCOMMANDS:\n";
  for (const auto& line : lines) {
    text += "     ";
    text += line.names;
    // Pads each name to the longest name plus two spaces: with width 8, a 4-character name gets 6
    // spaces.
    text.append(width - line.names.size() + 2, ' ');
    text += line.text;
    text += '\n';
  }
  text +=
      "\nGLOBAL OPTIONS:\n   --help, -h     show help\n"
      "   --version, -v  print the version\n\n"
      "Run 'nb ml help COMMAND' for a command's usage, options and "
      "examples.\n";
  return text;
}

}  // namespace cli
