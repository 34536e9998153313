#include "terminal/ui.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>

#include "terminal/colors.h"
#include "terminal/output_stream.h"
#include "terminal/table.h"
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
      {"False", "", false, false},  // not exactly "true": terminal decides
      {"TRUE", "", true, true},
      {"", "", false, false},
      {"", "", true, true},
  };
  for (const auto& c : cases) {
    util::MapEnvironment env;
    env.set("VORLANECLOUD_COLOR", c.vorlane);
    env.set("NIMBREL_COLOR", c.nimbrel);
    EXPECT_EQ(terminal::shouldUseColors(env, c.terminal), c.expected)
        << c.vorlane << "/" << c.nimbrel << "/" << c.terminal;
  }
}

TEST(ColorSwitch, ConventionsBelowTheHostSettings) {
  struct Case {
    std::map<std::string, std::string, std::less<>> vars;
    bool terminal, expected;
  } cases[] = {
      {{{"NO_COLOR", "1"}}, true, false},
      {{{"NO_COLOR", "1"}, {"NIMBREL_COLOR", "true"}}, false, true},
      {{{"NO_COLOR", "0"}, {"CLICOLOR_FORCE", "1"}},
       false,
       false},  // any value
      {{{"TERM", "dumb"}}, true, false},
      {{{"TERM", "dumb"}, {"VORLANECLOUD_COLOR", "true"}}, true, true},
      {{{"TERM", "dumb"}, {"CLICOLOR_FORCE", "1"}},
       false,
       true},  // a file is no terminal
      {{{"CLICOLOR_FORCE", "yes"}}, false, true},
      {{{"CLICOLOR_FORCE", "0"}}, false, false},
      {{{"CLICOLOR_FORCE", "1"}, {"NIMBREL_COLOR", "false"}}, true, false},
  };
  for (const auto& c : cases) {
    util::MapEnvironment env(c.vars);
    EXPECT_EQ(terminal::shouldUseColors(env, c.terminal), c.expected)
        << c.vars.begin()->first << "=" << c.vars.begin()->second << "/"
        << c.terminal;
  }
}

TEST(Ui, SayFailedAndOk) {
  terminal::StringOutputStream out, err;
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
  EXPECT_EQ(out.str(), "\x1b[32;1mOK\x1b[0m\n");
  EXPECT_EQ(err.str(), "\x1b[31;1mFAILED\x1b[0m\nm\n\n");
  EXPECT_EQ(ui.entityName("id"), "\x1b[36;1mid\x1b[0m");
}

TEST(Width, IgnoresColourAndCountsWideCharacters) {
  EXPECT_EQ(terminal::displayWidth("abc"), 3u);
  EXPECT_EQ(terminal::displayWidth("\x1b[36;1mabc\x1b[0m"), 3u);
  EXPECT_EQ(terminal::displayWidth("失敗"), 4u);
  EXPECT_EQ(terminal::displayWidth("é"), 1u);
  EXPECT_EQ(terminal::displayWidth("\x1b[123mx"), 6u);  // not a colour sequence
  EXPECT_EQ(terminal::stripColor("\x1b[1mA\x1b[Kb\x1b[|c"), "Abc");
}

TEST(Table, MultiLineCellsAndTrailingBlanks) {
  terminal::StringOutputStream out, err;
  Ui ui(out, err, Colors(false));
  auto table = ui.table({"SI No", "Name"});
  table.add({"1", "a\nbb"});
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
  EXPECT_EQ(first,
            "\x1b[1mA\x1b[0m    \x1b[1mB\x1b[0m   \n"
            "\x1b[36;1m\x1b[36;1mxy\x1b[0m\x1b[0m   1   \n");
  out.str("");
  table.add({"wide", "2"});
  table.print();  // no header again, wider first column
  EXPECT_EQ(out.str(), "\x1b[36;1mwide\x1b[0m   2   \n");
}

// Rows of plain text and rows that need escaping or measuring, in a table
// long enough to be written in several pieces.
TEST(Table, PlainAndEscapedCellsInALongTable) {
  terminal::StringOutputStream out, err;
  Ui ui(out, err, Colors(false));
  auto table = ui.table({"N", "Text", "Last"});
  std::string expected = "N        Text      Last   \n";
  for (int i = 0; i < 3000; ++i) {
    table.add({"1", "plain", "x"});
    table.add({"2", "\xe5\xa4\xb1\x1b", "y\nz"});
    table.add({"333333", "tab\there", ""});
    expected += "1        plain     x   \n";
    expected += "2        \xe5\xa4\xb1\\x1b    y   \n";
    expected += "                   z   \n";
    expected += "333333   tab\there      \n";
  }
  table.print();
  EXPECT_EQ(out.str(), expected);
}

TEST(Table, EmptyTablePrintsHeaderOnly) {
  terminal::StringOutputStream out, err;
  Ui ui(out, err, Colors(false));
  auto table = ui.table({"SI No", "Name", "created_at"});
  table.print();
  EXPECT_EQ(out.str(), "SI No   Name   created_at   \n");
}

TEST(Visible, EscapesControlsAndKeepsOrdinaryText) {
  using terminal::visible;
  EXPECT_EQ(visible("plain text"), "plain text");
  EXPECT_EQ(visible("tab\tand\nline"), "tab\tand\nline");
  EXPECT_EQ(visible("caf\xc3\xa9 \xe5\xa4\xb1\xe6\x95\x97 \xe2\x80\x94"),
            "caf\xc3\xa9 \xe5\xa4\xb1\xe6\x95\x97 \xe2\x80\x94");
  EXPECT_EQ(visible("a\x1b[2Jb"), "a\\x1b[2Jb");
  EXPECT_EQ(visible(std::string("\x00\x07\x7f", 3)), "\\x00\\x07\\x7f");
  EXPECT_EQ(visible("\xc2\x9b"
                    "31m"),
            "\\u009b31m");                     // C1 CSI, as UTF-8
  EXPECT_EQ(visible("\xc2\x85"), "\\u0085");   // NEL
  EXPECT_EQ(visible("\xc2\xa0"), "\xc2\xa0");  // NBSP is not a control
  EXPECT_EQ(visible("a\x9b"
                    "b"),
            "a\\x9bb");  // a lone C1 byte
  EXPECT_EQ(visible("a\xe9"
                    "b"),
            "a\xe9"
            "b");                              // other invalid bytes stay
  EXPECT_EQ(visible("line\r\n"), "line\r\n");  // a CRLF line end stays
  EXPECT_EQ(visible("over\rwrite"), "over\\x0dwrite");
  EXPECT_EQ(visible("end\r"), "end\\x0d");
  EXPECT_EQ(visible("\x1b[36;1mx\x1b[0m"), "\\x1b[36;1mx\\x1b[0m");
}

// Long printable runs are passed over several bytes at a time: a byte that
// needs escaping is found wherever it stands in them.
TEST(Visible, FindsControlsAtEveryPositionOfALongText) {
  using terminal::visible;
  const std::pair<std::string, std::string> cases[] = {
      {std::string(1, '\0'), "\\x00"},
      {"\x1f", "\\x1f"},
      {"\x7f", "\\x7f"},
      {"\x9b", "\\x9b"},
      {"\xc2\x85", "\\u0085"},
      {"\t", "\t"},
      {"\xc3\xa9", "\xc3\xa9"},
      {" ~", " ~"},
  };
  const std::string run(24, 'a');
  for (const auto& [special, shown] : cases) {
    for (std::size_t at = 0; at <= run.size(); ++at) {
      std::string text = run.substr(0, at) + special + run.substr(at);
      EXPECT_EQ(visible(text), run.substr(0, at) + shown + run.substr(at))
          << shown << " at " << at;
    }
  }
}

TEST(Ui, HeldLinesWaitForTheirHoldersFlush) {
  struct Counting : terminal::OutputStream {
    void write(std::string_view text) override { pending += text; }
    void flush() override {
      written += pending;
      pending.clear();
    }
    std::string pending, written;
  } out;
  terminal::StringOutputStream err;
  Ui ui(out, err, Colors(false));
  {
    terminal::HeldLines held(ui);
    ui.say("one");
    ui.say("two");
    EXPECT_EQ(out.written, "");
    out.flush();
    ui.say("three");
    EXPECT_EQ(out.written, "one\ntwo\n");
  }
  EXPECT_EQ(out.written, "one\ntwo\nthree\n");
  ui.say("four");
  EXPECT_EQ(out.written, "one\ntwo\nthree\nfour\n");
}

TEST(Visible, KeepsOnlyTheProgramsOwnColours) {
  using terminal::visibleKeepingColors;
  EXPECT_EQ(visibleKeepingColors("\x1b[36;1mid\x1b[0m", true),
            "\x1b[36;1mid\x1b[0m");
  EXPECT_EQ(visibleKeepingColors("\x1b[36;1mid\x1b[0m", false),
            "\\x1b[36;1mid\\x1b[0m");
  EXPECT_EQ(visibleKeepingColors("\x1b[8mhidden\x1b[0m", true),
            "\\x1b[8mhidden\x1b[0m");
  EXPECT_EQ(visibleKeepingColors("\x1b]0;title\x07", true),
            "\\x1b]0;title\\x07");
}

TEST(Ui, ServiceTextIsShownEscapedWhereverItIsPrinted) {
  terminal::StringOutputStream out, err;
  Ui ui(out, err, Colors(true));
  ui.say("Name '" + ui.entityName("a\x1b[2Jb") + "'");
  ui.failed("bad\x1b]0;x\x07");
  ui.errorText("raw\x7f\n");
  EXPECT_EQ(out.str(), "Name '\x1b[36;1ma\\x1b[2Jb\x1b[0m'\n");
  EXPECT_EQ(err.str(),
            "\x1b[31;1mFAILED\x1b[0m\nbad\\x1b]0;x\\x07\n\nraw\\x7f\n");
}

TEST(Table, MeasuresTheEscapedText) {
  terminal::StringOutputStream out, err;
  Ui ui(out, err, Colors(false));
  auto table = ui.table({"N\x1b", "Next"});
  table.add({"\x1b[2J", "x"});
  table.add({"\xe5\xa4\xb1", "y"});
  table.print();
  EXPECT_EQ(out.str(), std::string("N\\x1b") + std::string(5, ' ') +
                           "Next   \n"
                           "\\x1b[2J   x   \n"
                           "\xe5\xa4\xb1" +
                           std::string(8, ' ') + "y   \n");
}

}  // namespace
