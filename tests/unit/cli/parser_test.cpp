/*
 * Tests parseCommandArgs against the option tables of real commands looked up by name. It covers
 * which words are options and which are positional, and how positional words around an option are
 * reordered and when movedWords is set. It also covers repeated and valued options, error texts
 * and the option they name, help, and the detection of options typed after the words together with
 * wordsAsMeant.
 */
#include "cli/parser.h"

#include <gtest/gtest.h>

#include "cli/commands.h"

namespace {

using Words = std::vector<std::string>;

// The tests pass only names the command table has, since the lookup's result is dereferenced
// directly.
const cli::Command& row(std::string_view name) {
  return *cli::findCommand(name);
}

// Words typed before an option that stands among them go after the words that follow it, so M -b N
// F gives N F M. A "--" before any positional word is consumed and makes the rest words; after a
// word it is kept, along with everything that follows. A lone "-" is a word, and -b=false leaves
// batch off.
TEST(Parser, SeparatesOptionsFromPositionalArguments) {
  struct Case {
    const char* command;
    Words args;
    Words positional;
    bool batch;
  } cases[] = {
      {"list", {"models", "a", "b"}, {"models", "a", "b"}, false},
      {"deploy", {"-b", "M", "N", "F"}, {"M", "N", "F"}, true},
      {"deploy", {"M", "N", "F", "-b"}, {"M", "N", "F"}, true},
      {"deploy",
       {"M", "-b", "N", "F"},
       {"N", "F", "M"},
       true},  // moved to the front
      {"deploy", {"--batch", "M", "N"}, {"M", "N"}, true},
      {"deploy", {"-b=false", "M"}, {"M"}, false},
      {"deploy",
       {"M", "-", "N"},
       {"M", "-", "N"},
       false},  // a lone dash is a word
      {"deploy", {"M", "--", "-b"}, {"M", "--", "-b"}, false},
      {"deploy", {"--", "-b", "M"}, {"-b", "M"}, false},
      {"deploy", {"-b", "--", "-x"}, {"-x"}, true},
      {"deploy", {"M", "-b", "N", "--", "-z"}, {"N", "M", "--", "-z"}, true},
  };
  // Each case checks the positional order and whether batch ended up in optionsOn.
  for (const auto& c : cases) {
    auto parsed = cli::parseCommandArgs(c.args, row(c.command).options);
    ASSERT_FALSE(parsed.error) << *parsed.error;
    EXPECT_EQ(parsed.positional, c.positional)
        << ::testing::PrintToString(c.args);
    bool batch = std::find(parsed.optionsOn.begin(), parsed.optionsOn.end(),
                           "batch") != parsed.optionsOn.end();
    EXPECT_EQ(batch, c.batch) << ::testing::PrintToString(c.args);
  }
}

TEST(Parser, OptionWithoutValueOrShortName) {
  // --wait stands before or after the positional words; between them it
  // moves the words after it to the front, as any option does.
  struct Case {
    Words args;
    Words positional;
  } cases[] = {
      {{"--wait", "a.zip", "m.yml"}, {"a.zip", "m.yml"}},
      {{"a.zip", "m.yml", "--wait"}, {"a.zip", "m.yml"}},
      {{"a.zip", "--wait", "m.yml"}, {"m.yml", "a.zip"}},
  };
  for (const auto& c : cases) {
    // train's --wait takes no value, and it is the only option noted.
    auto parsed = cli::parseCommandArgs(c.args, row("train").options);
    ASSERT_FALSE(parsed.error) << *parsed.error;
    EXPECT_EQ(parsed.positional, c.positional);
    EXPECT_EQ(parsed.optionsOn, Words{"wait"});
  }
}

// movedWords is true only where the reorder changed the typed order. An option at either end
// leaves it false, while in list models --limit 1 x a word stands on each side of the option and
// its value.
TEST(Parser, TellsWhenWordsWereMoved) {
  struct Case {
    const char* command;
    Words args;
    bool moved;
  } cases[] = {
      {"deploy", {"M", "-b", "N", "F"}, true},
      {"train", {"a.zip", "--wait", "m.yml"}, true},
      {"deploy", {"M", "-b", "N", "--", "-z"}, true},
      {"deploy", {"-b", "M", "N", "F"}, false},
      {"deploy", {"M", "N", "F", "-b"}, false},
      {"deploy", {"M", "-b", "--", "N"}, false},  // after "--": in order
      {"list", {"models", "a"}, false},
      {"list", {"models", "--limit", "1"}, false},
      {"list", {"models", "--limit", "1", "x"}, true},
  };
  for (const auto& c : cases) {
    auto parsed = cli::parseCommandArgs(c.args, row(c.command).options);
    ASSERT_FALSE(parsed.error) << *parsed.error;
    EXPECT_EQ(parsed.movedWords, c.moved) << ::testing::PrintToString(c.args);
  }
}

// filter keeps each value, in order, in repeated, whether it is written with a space or with =.
// sort is not repeatable, so only its last value is in values.
TEST(Parser, KeepsEveryValueOfARepeatableOption) {
  auto parsed = cli::parseCommandArgs({"models", "--filter", "a=1", "--sort",
                                       "x", "--filter=b=2", "--sort", "y"},
                                      row("list").options);
  ASSERT_FALSE(parsed.error) << *parsed.error;
  EXPECT_EQ(parsed.repeated["filter"], (Words{"a=1", "b=2"}));
  EXPECT_EQ(parsed.values["sort"], "y");  // the last one counts
  EXPECT_EQ(parsed.repeated.count("sort"), 0u);
}

// A long name given with two dashes is reported with one, so --xyz becomes -xyz. Three dashes, or
// an empty name before =, is bad syntax, and a boolean rejects any value other than a boolean.
TEST(Parser, ReportsOptionErrors) {
  struct Case {
    const char* command;
    Words args;
    const char* error;
  } cases[] = {
      {"list", {"-x"}, "flag provided but not defined: -x"},
      {"list", {"models", "--xyz"}, "flag provided but not defined: -xyz"},
      {"list", {"-b"}, "flag provided but not defined: -b"},  // deploy's only
      {"deploy", {"---b"}, "bad flag syntax: ---b"},
      {"deploy", {"-=b"}, "bad flag syntax: -=b"},
      {"deploy",
       {"-b=maybe"},
       "invalid boolean value \"maybe\" for -b: parse error"},
  };
  for (const auto& c : cases) {
    auto parsed = cli::parseCommandArgs(c.args, row(c.command).options);
    ASSERT_TRUE(parsed.error) << ::testing::PrintToString(c.args);
    EXPECT_EQ(*parsed.error, c.error);
  }
}

// No command declares an option with a value yet; the parser reads one as
// the next word or the text after "=".
TEST(Parser, OptionWithAValue) {
  // A local table of one value option, built from its long name, its short name and its kind.
  constexpr command_kit::Option kOutput{"output", "o",
                                        command_kit::Option::Kind::Value};
  constexpr command_kit::Option kOptions[] = {kOutput};
  // A null value means the option was not given. The case -o -b M shows that the word after a
  // value option is taken as its value even when it starts with a dash.
  struct Case {
    Words args;
    Words positional;
    const char* value;
  } cases[] = {
      {{"-o", "json", "M"}, {"M"}, "json"},
      {{"M", "--output=yaml"}, {"M"}, "yaml"},
      {{"M", "-o", "json", "N"}, {"N", "M"}, "json"},
      {{"-o", "-b", "M"}, {"M"}, "-b"},
      {{"M"}, {"M"}, nullptr},
  };
  for (const auto& c : cases) {
    auto parsed = cli::parseCommandArgs(c.args, kOptions);
    ASSERT_FALSE(parsed.error) << *parsed.error;
    EXPECT_EQ(parsed.positional, c.positional);
    // valueOf is read through a CommandArgs holding the parsed values, so the parser must store
    // values under the key that valueOf looks up.
    command_kit::CommandArgs args;
    args.values = parsed.values;
    EXPECT_EQ(args.valueOf(kOutput),
              c.value ? std::optional<std::string>(c.value) : std::nullopt);
  }
  // With nothing after -o the value is missing, which is an error.
  auto missing = cli::parseCommandArgs({"-o"}, kOptions);
  ASSERT_TRUE(missing.error);
  EXPECT_EQ(*missing.error, "flag needs an argument: -o");
}

// Both -h and --help, alone or after a word, set help and also count as an option given.
TEST(Parser, HelpOptionOnEveryCommand) {
  for (const Words& args : {Words{"-h"}, Words{"models", "--help"}}) {
    auto parsed = cli::parseCommandArgs(args, row("list").options);
    EXPECT_TRUE(parsed.help);
    EXPECT_TRUE(parsed.anyOption);
  }
}

}  // namespace

namespace {

// misplaced matches the flagged word's place among the positional words: in the second case --wait
// follows M, nightly and batch.yml, hence 3. wordsAsMeant moves every option and its value ahead
// of the words, keeping the options in typed order.
TEST(Parser, OptionsAmongTheWordsAreNotedWithTheLineAsMeant) {
  // After an option written before the words, an option after them is read
  // as a word: the parser notes the first such word and the line as meant.
  struct Case {
    const char* command;
    Words args;
    std::optional<std::size_t> misplaced;
    Words meant;
  } cases[] = {
      {"list",
       {"-o", "json", "training-runs", "--limit", "2"},
       1,
       {"-o", "json", "--limit", "2", "training-runs"}},
      {"deploy",
       {"-b", "M", "nightly", "batch.yml", "--wait"},
       3,
       {"-b", "--wait", "M", "nightly", "batch.yml"}},
      {"deploy",
       {"M", "-b", "N", "F", "-b"},
       2,
       {"-b", "-b", "M", "N", "F"}},  // the words keep the order typed
      {"show",
       {"-o", "json", "training-runs", "--no-such"},
       1,
       {"-o", "json", "--no-such", "training-runs"}},
      {"list",
       {"-o", "json", "models", "--filter=a=b"},
       1,
       {"-o", "json", "--filter=a=b", "models"}},
      // Words after a "--" are the user's.
      {"show", {"-o", "json", "--", "training-runs", "--x"}, {}, {}},
      {"deploy", {"-b", "M", "--", "--wait"}, {}, {}},
      // A word with one dash that names no option is a word.
      {"monitor",
       {"--chart", "training-runs", "T", "logs", "last", "-2"},
       {},
       {}},
      {"list", {"models", "--limit", "2"}, {}, {}},
  };
  for (const auto& c : cases) {
    auto parsed = cli::parseCommandArgs(c.args, row(c.command).options);
    ASSERT_FALSE(parsed.error) << *parsed.error;
    EXPECT_EQ(parsed.misplaced, c.misplaced)
        << ::testing::PrintToString(c.args);
    // wordsAsMeant is checked only for lines with a misplaced option; the other cases leave meant
    // empty.
    if (c.misplaced) {
      EXPECT_EQ(cli::wordsAsMeant(c.args, row(c.command).options), c.meant);
    }
  }
}

// errorOption points at the table entry of the option that failed, and its strictFailures differs
// between limit and batch; an option that no table declares leaves it null.
TEST(Parser, NamesTheOptionOfAnError) {
  auto missing = cli::parseCommandArgs({"--limit"}, row("list").options);
  ASSERT_TRUE(missing.error);
  ASSERT_NE(missing.errorOption, nullptr);
  EXPECT_EQ(missing.errorOption->longName, "limit");
  EXPECT_TRUE(missing.errorOption->strictFailures);

  auto batch =
      cli::parseCommandArgs({"M", "--batch=maybe"}, row("deploy").options);
  ASSERT_TRUE(batch.error);
  ASSERT_NE(batch.errorOption, nullptr);
  EXPECT_FALSE(batch.errorOption->strictFailures);

  auto unknown = cli::parseCommandArgs({"-x"}, row("list").options);
  ASSERT_TRUE(unknown.error);
  EXPECT_EQ(unknown.errorOption, nullptr);
}

}  // namespace
