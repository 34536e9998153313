// Every form a command's "Incorrect usage." text shows is one the parser
// takes for that command: its options known, its words positional. The
// forms are parsed, never run.
#include "cli/commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "cli/parser.h"

namespace {

// The words after "nb ml <command>" of a usage line; a placeholder in angle
// brackets ("<path to json/yml>") is one word.
std::vector<std::string> formWords(std::string_view form) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < form.size()) {
    if (form[i] == ' ') {
      ++i;
      continue;
    }
    std::size_t end = form[i] == '<' ? form.find('>', i) : form.find(' ', i);
    end = end == std::string_view::npos ? form.size()
                                        : end + (form[i] == '<' ? 1 : 0);
    words.emplace_back(form.substr(i, end - i));
    i = end;
  }
  return words;
}

TEST(UsageForms, EveryFormParsesForItsCommand) {
  int forms = 0;
  for (const cli::Command& command : cli::commandTable()) {
    const std::string prefix = "nb ml " + std::string(command.name);
    for (std::string_view line : command.incorrectUsage) {
      std::size_t at = line.find("nb ml ");
      if (at == std::string_view::npos) continue;
      std::string_view form = line.substr(at);
      ASSERT_EQ(form.substr(0, prefix.size()), prefix) << line;
      std::vector<std::string> words = formWords(form.substr(prefix.size()));
      std::vector<std::string> expected;
      std::vector<std::string> optionsOn;
      for (const std::string& word : words) {
        if (word.size() > 1 && word[0] == '-') {
          auto option =
              std::find_if(command.options.begin(), command.options.end(),
                           [&](const command_kit::Option& o) {
                             return word == "-" + std::string(o.shortName) ||
                                    word == "--" + std::string(o.longName);
                           });
          ASSERT_NE(option, command.options.end()) << line;
          optionsOn.emplace_back(option->longName);
        } else {
          expected.push_back(word);
        }
      }
      cli::ParsedArgs parsed = cli::parseCommandArgs(words, command.options);
      ++forms;
      EXPECT_FALSE(parsed.error) << line << ": " << *parsed.error;
      EXPECT_FALSE(parsed.help) << line;
      EXPECT_EQ(parsed.positional, expected) << line;
      EXPECT_EQ(parsed.optionsOn, optionsOn) << line;
    }
  }
  // The forms of every command that has a usage text (a few dozen).
  EXPECT_GT(forms, 50);
}

}  // namespace
