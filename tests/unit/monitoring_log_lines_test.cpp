#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "monitoring/log_lines.h"
#include "monitoring/text_lines.h"

namespace {

using Lines = std::vector<std::string>;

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
  for (std::size_t at = 0; at < text.size(); at += size) {
    splitter.feed(text.substr(at, size));
  }
  splitter.finish();
  return out;
}

const std::string kTexts[] = {
    "",           "\n",
    "\n\n",       "a",
    "a\n",        "a\nb",
    "a\n\nb\n",   "l1\nl2\nl3\n",
    "l1\nl2\nl3", "long line one\nshort\n\n\nlast without feed",
};

TEST(LogLines, ChunksGiveTheLinesOfTheWholeText) {
  for (const std::string& text : kTexts) {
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
  splitter.feed("e\n\nf");
  EXPECT_EQ(out, (Lines{"abc", "de", ""}));
  splitter.finish();
  EXPECT_EQ(out, (Lines{"abc", "de", "", "f"}));
}

TEST(LogLines, TailKeepsTheLastLinesOfTheWholeText) {
  for (const std::string& text : kTexts) {
    for (std::int64_t count : {1, 2, 3, 9}) {
      monitoring::LineTail tail(count);
      for (const auto& line : splitInParts(text, 2)) tail.add(line);
      Lines kept(tail.lines().begin(), tail.lines().end());
      EXPECT_EQ(kept, wholeTextLines(monitoring::lastLines(text, count)))
          << "last " << count << " of '" << text << "'";
    }
  }
}

TEST(LogLines, TailHoldsNoMoreThanItsCount) {
  monitoring::LineTail tail(3);
  for (int i = 1; i <= 1000; ++i) {
    tail.add("line " + std::to_string(i));
    EXPECT_LE(tail.lines().size(), 3u);
  }
  EXPECT_EQ(Lines(tail.lines().begin(), tail.lines().end()),
            (Lines{"line 998", "line 999", "line 1000"}));
}

}  // namespace
