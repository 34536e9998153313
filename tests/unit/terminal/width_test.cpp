#include "terminal/width.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

TEST(Width, IgnoresColourAndCountsWideCharacters) {
  EXPECT_EQ(terminal::displayWidth("abc"), 3u);
  EXPECT_EQ(terminal::displayWidth("\x1b[36;1mabc\x1b[0m"), 3u);
  // Each of the two wide characters takes two columns.
  EXPECT_EQ(terminal::displayWidth("失敗"), 4u);
  EXPECT_EQ(terminal::displayWidth("é"), 1u);
  // This sequence is not removed as colour, and its expected width of 6 is one less than its seven
  // bytes.
  EXPECT_EQ(terminal::displayWidth("\x1b[123mx"), 6u);  // not a colour sequence
  // stripColor also removes sequences that end in K or |, not only those that end in m.
  EXPECT_EQ(terminal::stripColor("\x1b[1mA\x1b[Kb\x1b[|c"), "Abc");
}

TEST(Visible, EscapesControlsAndKeepsOrdinaryText) {
  using terminal::visible;
  EXPECT_EQ(visible("plain text"), "plain text");
  EXPECT_EQ(visible("tab\tand\nline"), "tab\tand\nline");
  EXPECT_EQ(visible("caf\xc3\xa9 \xe5\xa4\xb1\xe6\x95\x97 \xe2\x80\x94"),
            "caf\xc3\xa9 \xe5\xa4\xb1\xe6\x95\x97 \xe2\x80\x94");
  EXPECT_EQ(visible("a\x1b[2Jb"), "a\\x1b[2Jb");
  // The string is built with an explicit length so that the leading NUL byte is kept.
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
  // A CR that is not followed by a newline is escaped, at the end of the text too.
  EXPECT_EQ(visible("over\rwrite"), "over\\x0dwrite");
  EXPECT_EQ(visible("end\r"), "end\\x0d");
  // visible escapes every escape sequence, the program's own colours included.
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
  // 24 ordinary bytes, with each special string inserted at every offset from 0 to 24, so it lands
  // at the start, at the end and in each place between.
  const std::string run(24, 'a');
  for (const auto& [special, shown] : cases) {
    for (std::size_t at = 0; at <= run.size(); ++at) {
      std::string text = run.substr(0, at) + special + run.substr(at);
      EXPECT_EQ(visible(text), run.substr(0, at) + shown + run.substr(at))
          << shown << " at " << at;
    }
  }
}

TEST(Visible, KeepsOnlyTheProgramsOwnColours) {
  using terminal::visibleKeepingColors;
  // With true, only the program's own colour sequences (here the entity colour and the reset) stay
  // raw. A concealing attribute and a window-title sequence are escaped all the same.
  EXPECT_EQ(visibleKeepingColors("\x1b[36;1mid\x1b[0m", true),
            "\x1b[36;1mid\x1b[0m");
  EXPECT_EQ(visibleKeepingColors("\x1b[36;1mid\x1b[0m", false),
            "\\x1b[36;1mid\\x1b[0m");
  EXPECT_EQ(visibleKeepingColors("\x1b[8mhidden\x1b[0m", true),
            "\\x1b[8mhidden\x1b[0m");
  EXPECT_EQ(visibleKeepingColors("\x1b]0;title\x07", true),
            "\\x1b]0;title\\x07");
}

}  // namespace
