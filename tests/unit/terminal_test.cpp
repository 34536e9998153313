/*
 * Tests colour choice, Ui status lines, display width and table layout in one binary. colorsWanted
 * decides from VORLANECLOUD_COLOR, then NIMBREL_COLOR, then the terminal flag. Ui writes ok lines
 * to out and failures to err, and tables pad each column to its widest cell plus three spaces.
 */
#include <gtest/gtest.h>

#include "terminal/output_stream.h"

#include "terminal/colors.h"
#include "terminal/table.h"
#include "terminal/ui.h"
#include "terminal/width.h"
#include "util/env.h"

namespace {

using terminal::Colors;
using terminal::Ui;

TEST(ColorSwitch, FirstNonEmptySettingDecides) {
  struct Case {
    std::string vorlane, nimbrel;
    bool terminal, expected;
  } cases[] = {
      {"false", "true", true, false},  // the first variable wins
      {"", "true", false, true},       // on even when redirected
      {"", "false", true, false},
      {"False", "", false, false},     // not exactly "true": terminal decides
      {"TRUE", "", true, true},
      {"", "", false, false},
      {"", "", true, true},
  };
  // Each case gets a fresh environment with both variables set, and its inputs are shown on
  // failure.
  for (const auto& c : cases) {
    util::MapEnvironment env;
    env.set("VORLANECLOUD_COLOR", c.vorlane);
    env.set("NIMBREL_COLOR", c.nimbrel);
    EXPECT_EQ(terminal::colorsWanted(env, c.terminal), c.expected)
        << c.vorlane << "/" << c.nimbrel << "/" << c.terminal;
  }
}

TEST(Ui, SayFailedAndOk) {
  terminal::StringOutputStream out, err;
  // Custom words replace OK and FAILED. The failure goes to err, followed by the message and a
  // blank line.
  Ui ui(out, err, Colors(false), {"OK", "ECHEC"});
  ui.say("100%");
  ui.ok();
  ui.failed("x");
  EXPECT_EQ(out.str(), "100%\nOK\n");
  EXPECT_EQ(err.str(), "ECHEC\nx\n\n");
}

TEST(Ui, ColouredStatusWords) {
  terminal::StringOutputStream out, err;
  Ui ui(out, err, Colors(true));
  ui.ok();
  ui.failed("m");
  // Green bold for ok and red bold for the failure word, each closed by a reset.
  EXPECT_EQ(out.str(), "\x1b[32;1mOK\x1b[0m\n");
  EXPECT_EQ(err.str(), "\x1b[31;1mFAILED\x1b[0m\nm\n\n");
  EXPECT_EQ(ui.entityName("id"), "\x1b[36;1mid\x1b[0m");
}

TEST(Width, IgnoresColourAndCountsWideCharacters) {
  EXPECT_EQ(terminal::displayWidth("abc"), 3u);
  EXPECT_EQ(terminal::displayWidth("\x1b[36;1mabc\x1b[0m"), 3u);
  EXPECT_EQ(terminal::displayWidth("失敗"), 4u);
  EXPECT_EQ(terminal::displayWidth("é"), 1u);
  // One less than the seven bytes, because this sequence is not removed as colour.
  EXPECT_EQ(terminal::displayWidth("\x1b[123mx"), 6u);  // not a colour sequence
  EXPECT_EQ(terminal::stripColor("\x1b[1mA\x1b[Kb\x1b[|c"), "Abc");
}

TEST(Table, MultiLineCellsAndTrailingBlanks) {
  terminal::StringOutputStream out, err;
  Ui ui(out, err, Colors(false));
  auto table = ui.table({"SI No", "Name"});
  table.add({"1", "a\nbb"});
  // The continuation line of the two-line cell leaves 8 blanks for the first column.
  table.print();
  EXPECT_EQ(out.str(),
            "SI No   Name   \n"
            "1       a   \n"
            "        bb   \n");
}

TEST(Table, WidthsIgnoreColourAndGrowAcrossPrints) {
  terminal::StringOutputStream out, err;
  Colors colors(true);
  Ui ui(out, err, colors);
  auto table = ui.table({"A", "B"});
  table.add({colors.entityName("xy"), "1"});
  table.print();
  std::string first = out.str();
  // The bold header "A" is padded to the width of "xy" plus 3, and the first-column cell carries
  // the entity colour twice.
  EXPECT_EQ(first,
            "\x1b[1mA\x1b[0m    \x1b[1mB\x1b[0m   \n"
            "\x1b[36;1m\x1b[36;1mxy\x1b[0m\x1b[0m   1   \n");
  // The stream is emptied so the second print is seen alone: no header, only the new row, measured
  // at 4 plus 3.
  out.str("");
  table.add({"wide", "2"});
  table.print();  // no header again, wider first column
  EXPECT_EQ(out.str(), "\x1b[36;1mwide\x1b[0m   2   \n");
}

TEST(Table, EmptyTablePrintsHeaderOnly) {
  terminal::StringOutputStream out, err;
  Ui ui(out, err, Colors(false));
  auto table = ui.table({"SI No", "Name", "created_at"});
  // With no rows, print still writes the header line.
  table.print();
  EXPECT_EQ(out.str(), "SI No   Name   created_at   \n");
}

}  // namespace
