// The hints for mistakes (the nearest known word), the list options' choice
// of rows, and the backup kept of a file about to be replaced.
#include "command_kit/list_controls.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "command_kit/listing.h"
#include "fake_platform.h"
#include "temp_dir.h"
#include "util/files.h"
#include "util/nearest_word.h"
#include "util/stop.h"

namespace {

using testing_support::TestContext;

using WordViews = std::vector<std::string_view>;

TEST(NearestWord, NamesOnlyCloseWords) {
  const WordViews commands{
      "show", "train", "list", "store", "deploy", "score", "generate-manifest",
      "help"};
  struct Case {
    const char* typed;
    const char* nearest;  // nullptr: no hint
  } cases[] = {
      {"lst", "list"},      {"LIST", "list"},
      {"shwo", "show"},     {"stor", "store"},
      {"deplyo", "deploy"}, {"generate-manfest", "generate-manifest"},
      {"list", nullptr},    {"xyzzy", nullptr},
      {"", nullptr},        {"lsit-all", nullptr},
      {"s", nullptr},
  };
  for (const auto& c : cases) {
    auto nearest = util::nearestWord(c.typed, commands);
    if (c.nearest) {
      ASSERT_TRUE(nearest) << c.typed;
      EXPECT_EQ(*nearest, c.nearest) << c.typed;
    } else {
      EXPECT_FALSE(nearest) << c.typed << " -> " << nearest.value_or("");
    }
  }
  EXPECT_EQ(util::didYouMean("modles", WordViews{"models", "runtimes"}),
            "Did you mean 'models'?");
  EXPECT_EQ(util::didYouMean("zzz", WordViews{"models"}), "");
}

TEST(NearestWord, CountsSwapsAsOneEdit) {
  EXPECT_EQ(util::editDistance("abc", "acb"), 1u);
  EXPECT_EQ(util::editDistance("kitten", "sitting"), 3u);
  EXPECT_EQ(util::editDistance("", "abc"), 3u);
}

// Rows: name, state, time; already in the listing's own order.
const std::vector<std::vector<std::string>> kRows{{"b", "done", "3"},
                                                  {"a", "running", "1"},
                                                  {"c", "done", "2"},
                                                  {"a", "done", "4"}};
const std::vector<command_kit::ColumnName> kColumns{
    {"Name", "entity.name"},
    {"State", "entity.status.state"},
    {"created-at", "metadata.created_at"}};

std::vector<std::size_t> pick(const command_kit::ListControls& controls) {
  TestContext platform;
  auto selection = command_kit::selectRows(platform.ui, controls, kColumns);
  return command_kit::pickRows(selection, kRows.size(),
                               [](std::size_t row, std::size_t column) {
                                 return std::string_view(kRows[row][column]);
                               });
}

TEST(ListControls, SortLimitAndFilterPickRows) {
  using Picked = std::vector<std::size_t>;
  struct Case {
    command_kit::ListControls controls;
    Picked rows;
  } cases[] = {
      {{}, {0, 1, 2, 3}},
      {{.sort = "Name"}, {1, 3, 0, 2}},   // equal names keep their order
      {{.sort = "-name"}, {2, 0, 1, 3}},  // descending, ties still in order
      {{.sort = "created_at", .limit = "2"}, {1, 2}},
      {{.sort = "-metadata.created_at", .limit = "1"}, {3}},
      {{.limit = "0"}, {}},
      {{.limit = "10"}, {0, 1, 2, 3}},
      {{.filters = {"state=done"}}, {0, 2, 3}},
      {{.filters = {"state=done", "Name=a"}}, {3}},
      {{.filters = {"state="}}, {}},
      {{.sort = "-created-at", .filters = {"State=done"}}, {3, 0, 2}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pick(c.controls), c.rows)
        << c.controls.sort.value_or("") << " " << c.controls.limit.value_or("");
  }
}

TEST(ListControls, RefusesWhatNamesNoColumn) {
  const command_kit::ListControls refused[] = {
      {.sort = "nmae"},     {.sort = "-"}, {.limit = "-1"},
      {.limit = "ten"},     {.limit = ""}, {.filters = {"state"}},
      {.filters = {"x=1"}},
  };
  for (const auto& controls : refused) {
    TestContext platform;
    EXPECT_THROW(command_kit::selectRows(platform.ui, controls, kColumns),
                 util::Stop);
    EXPECT_TRUE(platform.ui.failureReported());
  }
  TestContext platform;
  EXPECT_THROW(command_kit::selectRows(platform.ui, {.sort = "nmae"}, kColumns),
               util::Stop);
  EXPECT_EQ(platform.err.str(),
            "FAILED\nNo column 'nmae' for --sort. Did you mean 'Name'?\n"
            "Columns: Name, State, created-at\n\n");
}

std::string backupText(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(Backup, KeepsAnEditedFileUnderTheNextFreeName) {
  scratch::TempDir dir;
  const std::string path = dir.path() / "batch.yml";
  // No file: nothing to keep.
  EXPECT_EQ(util::keepBackup(path, "sample"), std::string());
  std::ofstream(path) << "sample";
  EXPECT_EQ(util::keepBackup(path, "sample"), std::string());
  const char* expected[] = {"batch.yml~", "batch.yml.~1~", "batch.yml.~2~"};
  for (const char* name : expected) {
    std::ofstream(path) << "edited " << name;
    auto kept = util::keepBackup(path, "sample");
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, (dir.path() / name).string());
    EXPECT_EQ(backupText(*kept), std::string("edited ") + name);
  }
}

TEST(Backup, ReportsAFileThatCannotBeRead) {
  scratch::TempDir dir;
  std::string error;
  EXPECT_FALSE(util::keepBackup(dir.path().string(), "sample", &error));
  EXPECT_EQ(error, dir.path().string() + ": Is a directory");
}

}  // namespace
