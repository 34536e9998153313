/*
 * Checks that LineSplitter yields the same lines as forEachLine on the whole text, whatever size
 * the pieces are fed in. It emits a line only when its line feed arrives and emits the unfinished
 * remainder on finish(). It also checks that LineTail, fed those lines, keeps only the last
 * `count` of them.
 */
#include "monitoring/log_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// The reference splitting of the whole text, which the other helpers are compared with.
Lines wholeTextLines(std::string_view text) {
  Lines out;
  monitoring::forEachLine(text,
                          [&](std::string_view l) { out.emplace_back(l); });
  return out;
}

// The text fed to a splitter in parts of `size` bytes.
Lines splitInParts(std::string_view text, std::size_t size) {
  Lines out;
  monitoring::LineSplitter splitter(
      [&](std::string_view l) { out.emplace_back(l); });
  // The last part may be shorter than `size`, since substr clamps at the end of the text.
  for (std::size_t at = 0; at < text.size(); at += size) {
    splitter.feed(text.substr(at, size));
  }
  // Without finish() a last line lacking a line feed would never be emitted.
  splitter.finish();
  return out;
}

// Covers the empty text, line feeds only, a missing final line feed and empty lines in the middle.
const std::string kTexts[] = {
    "",           "\n",
    "\n\n",       "a",
    "a\n",        "a\nb",
    "a\n\nb\n",   "l1\nl2\nl3\n",
    "l1\nl2\nl3", "long line one\nshort\n\n\nlast without feed",
};

TEST(LogLines, ChunksGiveTheLinesOfTheWholeText) {
  for (const std::string& text : kTexts) {
    // 64 is longer than every text here, so that size feeds each text in one part.
    for (std::size_t size : {1, 2, 3, 5, 64}) {
      EXPECT_EQ(splitInParts(text, size), wholeTextLines(text))
          << "'" << text << "' in parts of " << size;
    }
  }
}

TEST(LogLines, ALineGoesOutWhenItsLineFeedArrives) {
  Lines out;
  monitoring::LineSplitter splitter(
      [&](std::string_view l) { out.emplace_back(l); });
  splitter.feed("ab");
  EXPECT_TRUE(out.empty());
  splitter.feed("c\nd");
  EXPECT_EQ(out, Lines{"abc"});
  // The second line feed ends an empty line, so "" is emitted; "f" waits until finish().
  splitter.feed("e\n\nf");
  EXPECT_EQ(out, (Lines{"abc", "de", ""}));
  splitter.finish();
  EXPECT_EQ(out, (Lines{"abc", "de", "", "f"}));
}

// The last `count` lines kept while the text arrives in parts of two bytes.
Lines tailOf(std::string_view text, std::int64_t count) {
  monitoring::LineTail tail(count);
  for (const auto& line : splitInParts(text, 2)) tail.add(line);
  return Lines(tail.lines().begin(), tail.lines().end());
}

TEST(LogLines, TailKeepsTheLastLinesOfTheWholeText) {
  for (const std::string& text : kTexts) {
    const Lines all = wholeTextLines(text);
    for (std::size_t count : {1, 2, 3, 9}) {
      // A count above the number of lines keeps them all, hence the min.
      Lines last(all.end() - std::min(count, all.size()), all.end());
      EXPECT_EQ(tailOf(text, static_cast<std::int64_t>(count)), last)
          << "last " << count << " of '" << text << "'";
    }
  }
}

// "a\n\n\n" splits into "a", "", "", so the last two are both empty. The final line feed adds no
// line, and an empty text gives none.
TEST(LogLines, TailCases) {
  const std::string log = "l1\nl2\nl3\n";
  struct Case {
    std::string text;
    std::int64_t count;
    Lines expected;
  } cases[] = {
      {log, 2, {"l2", "l3"}},
      {log, 1, {"l3"}},
      {log, 3, {"l1", "l2", "l3"}},
      {log, 4, {"l1", "l2", "l3"}},
      {"l1\nl2\nl3", 2, {"l2", "l3"}},
      {"a\n\n\n", 2, {"", ""}},
      {"", 5, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tailOf(c.text, c.count), c.expected)
        << "last " << c.count << " of '" << c.text << "'";
  }
}

TEST(LogLines, TailOfALongLog) {
  std::string log;
  for (int i = 1; i <= 5000; ++i) log += "line " + std::to_string(i) + "\n";
  Lines tail = tailOf(log, 2000);
  ASSERT_EQ(tail.size(), 2000u);
  EXPECT_EQ(tail.front(), "line 3001");
  EXPECT_EQ(tail.back(), "line 5000");
}

TEST(LogLines, TailHoldsNoMoreThanItsCount) {
  monitoring::LineTail tail(3);
  for (int i = 1; i <= 1000; ++i) {
    tail.add("line " + std::to_string(i));
    // The size stays within the count after every add, not just at the end.
    EXPECT_LE(tail.lines().size(), 3u);
  }
  EXPECT_EQ(Lines(tail.lines().begin(), tail.lines().end()),
            (Lines{"line 998", "line 999", "line 1000"}));
}

}  // namespace
