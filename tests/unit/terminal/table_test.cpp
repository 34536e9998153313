/*
 * Checks how Table lays out rows it gets from a Ui. Each cell is padded to its column's display
 * width plus three spaces, and the last column gets only the three spaces. Multi-line cells
 * continue on lines padded with blanks. Cell text is escaped before it is measured, and with
 * colours on the header is bold and the first column gets the entity colour.
 */
#include "terminal/table.h"

#include <gtest/gtest.h>

#include <string>

#include "terminal/colors.h"
#include "terminal/output_stream.h"
#include "terminal/ui.h"

namespace {

using terminal::Colors;
using terminal::Ui;

TEST(Table, MultiLineCellsAndTrailingBlanks) {
  terminal::StringOutputStream out, err;
  Ui ui(out, err, Colors(false));
  auto table = ui.table({"SI No", "Name"});
  // The cell's second line continues under its own column, with 8 blanks for the first column (5
  // for "SI No" plus 3).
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
  // The table adds the entity colour to first-column cells again, so this cell ends up wrapped
  // twice. Only the visible "xy" counts, giving a width of 2 plus 3.
  table.add({colors.entityName("xy"), "1"});
  table.print();
  std::string first = out.str();
  EXPECT_EQ(first,
            "\x1b[1mA\x1b[0m    \x1b[1mB\x1b[0m   \n"
            "\x1b[36;1m\x1b[36;1mxy\x1b[0m\x1b[0m   1   \n");
  out.str("");
  table.add({"wide", "2"});
  // Only the rows added since the last print are written. The first column now measures 4 for
  // "wide".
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
    // The escaped cell measures 6: two columns for the wide character and four for "\x1b". The
    // two-line last cell adds a continuation line of 19 blanks.
    table.add({"2", "\xe5\xa4\xb1\x1b", "y\nz"});
    // The tab counts as no column, so "tab\there" measures 7 and sets the Text column to 7 plus 3.
    table.add({"333333", "tab\there", ""});
    expected += "1        plain     x   \n";
    expected += "2        \xe5\xa4\xb1\\x1b    y   \n";
    expected += "                   z   \n";
    expected += "333333   tab\there      \n";
  }
  // All 12001 lines come from one print call.
  table.print();
  EXPECT_EQ(out.str(), expected);
}

TEST(Table, EmptyTablePrintsHeaderOnly) {
  terminal::StringOutputStream out, err;
  Ui ui(out, err, Colors(false));
  auto table = ui.table({"SI No", "Name", "created_at"});
  // With no rows, print still writes the header line.
  table.print();
  EXPECT_EQ(out.str(), "SI No   Name   created_at   \n");
}

TEST(Table, MeasuresTheEscapedText) {
  terminal::StringOutputStream out, err;
  Ui ui(out, err, Colors(false));
  auto table = ui.table({"N\x1b", "Next"});
  table.add({"\x1b[2J", "x"});
  table.add({"\xe5\xa4\xb1", "y"});
  table.print();
  // Widths come from the escaped text. "\x1b[2J" shows as 7 characters, which makes the column 10
  // wide with the gap, so the 2-column cell below gets 8 spaces.
  EXPECT_EQ(out.str(), std::string("N\\x1b") + std::string(5, ' ') +
                           "Next   \n"
                           "\\x1b[2J   x   \n"
                           "\xe5\xa4\xb1" +
                           std::string(8, ' ') + "y   \n");
}

}  // namespace
