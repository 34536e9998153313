// The list options' choice of rows.
#include "command_kit/list_controls.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "command_kit/listing.h"
#include "fake_platform.h"
#include "util/stop.h"

namespace {

using testing_support::TestContext;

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
      {{.filters = {"state!=done"}}, {1}},
      {{.filters = {"state~UNN"}}, {1}},
      {{.filters = {"name~"}}, {0, 1, 2, 3}},
      {{.filters = {"state=DONE"}}, {}},  // exact is exact
      {{.filters = {"name~a=b"}}, {}},    // the value may hold "="
      {{.filters = {"state!=done", "name!=a"}}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pick(c.controls), c.rows)
        << c.controls.sort.value_or("") << " " << c.controls.limit.value_or("");
  }
}

TEST(ListControls, CountsTheRowsTheFiltersKeptBeforeTheLimit) {
  TestContext platform;
  auto selection = command_kit::selectRows(
      platform.ui, {.limit = "1", .filters = {"state=done"}}, kColumns);
  std::size_t matched = 0;
  auto rows = command_kit::pickRows(
      selection, kRows.size(),
      [](std::size_t row, std::size_t column) {
        return std::string_view(kRows[row][column]);
      },
      &matched);
  EXPECT_EQ(rows, (std::vector<std::size_t>{0}));
  EXPECT_EQ(matched, 3u);
}

TEST(ListControls, SuggestsTheHeaderShown) {
  struct Case {
    command_kit::ListControls controls;
    std::string hint;
  } cases[] = {
      {{.sort = "Stat"}, " Did you mean 'State'?"},  // the one it begins
      {{.sort = "nmae"}, " Did you mean 'Name'?"},
      {{.filters = {"creted-at~1"}}, " Did you mean 'created-at'?"},
      {{.sort = "zzz"}, ""},
  };
  for (const auto& c : cases) {
    TestContext platform;
    EXPECT_THROW(command_kit::selectRows(platform.ui, c.controls, kColumns),
                 util::Stop);
    std::string err = platform.err.str();
    EXPECT_NE(err.find("." + c.hint + "\nColumns: "), std::string::npos) << err;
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

}  // namespace
