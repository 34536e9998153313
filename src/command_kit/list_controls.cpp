#include "command_kit/list_controls.h"

#include <algorithm>
#include <charconv>

#include "util/nearest_word.h"
#include "util/stop.h"

namespace command_kit {

namespace {

std::string_view lastName(std::string_view member) {
  auto dot = member.rfind('.');
  return dot == std::string_view::npos ? member : member.substr(dot + 1);
}

// Says which names there are, with the nearest to `name`, and stops.
[[noreturn]] void refuseColumn(terminal::Ui& ui, std::string_view option,
                               const std::string& name,
                               std::span<const ColumnName> columns) {
  std::vector<std::string> names = columnNames(columns);
  std::vector<std::string_view> views(names.begin(), names.end());
  std::string message =
      "No column '" + name + "' for --" + std::string(option) + ".";
  std::string hint = util::didYouMean(name, views);
  if (!hint.empty()) message += " " + hint;
  message += "\nColumns: ";
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) message += ", ";
    message += columns[i].header;
  }
  ui.failed(message);
  throw util::Stop(1, util::kReported);
}

// The column a name fits: a header (exactly, then in any letter case), a
// member path, the last name of a member path.
std::size_t findColumn(terminal::Ui& ui, std::string_view option,
                       const std::string& name,
                       std::span<const ColumnName> columns) {
  auto lower = [](std::string_view text) {
    std::string out(text);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  };
  using Test = std::function<bool(const ColumnName&)>;
  const Test tests[] = {
      [&](const ColumnName& c) { return c.header == name; },
      [&](const ColumnName& c) { return lower(c.header) == lower(name); },
      [&](const ColumnName& c) {
        return !c.member.empty() && c.member == name;
      },
      [&](const ColumnName& c) {
        return !c.member.empty() && lastName(c.member) == name;
      },
  };
  for (const Test& test : tests) {
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (test(columns[i])) return i;
    }
  }
  refuseColumn(ui, option, name, columns);
}

}  // namespace

ListControls readListControls(const CommandArgs& args) {
  ListControls controls;
  controls.sort = args.valueOf(kSortOption);
  controls.limit = args.valueOf(kLimitOption);
  controls.filters = args.valuesOf(kFilterOption);
  return controls;
}

std::vector<std::string> columnNames(std::span<const ColumnName> columns) {
  std::vector<std::string> names;
  auto add = [&](std::string_view name) {
    if (name.empty()) return;
    if (std::find(names.begin(), names.end(), name) == names.end())
      names.emplace_back(name);
  };
  for (const auto& column : columns) add(column.header);
  for (const auto& column : columns) {
    add(column.member);
    add(lastName(column.member));
  }
  return names;
}

RowSelection selectRows(terminal::Ui& ui, const ListControls& controls,
                        std::span<const ColumnName> columns) {
  RowSelection selection;
  if (controls.sort) {
    std::string name = *controls.sort;
    if (name.size() > 1 && name[0] == '-') {
      selection.descending = true;
      name.erase(0, 1);
    }
    selection.sortColumn = findColumn(ui, "sort", name, columns);
  }
  if (controls.limit) {
    const std::string& text = *controls.limit;
    std::size_t limit = 0;
    auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), limit);
    if (error != std::errc() || end != text.data() + text.size() ||
        text.empty()) {
      ui.failed("--limit takes a whole number of rows, not '" + text +
                "'. Write, for example, --limit 10.");
      throw util::Stop(1, util::kReported);
    }
    selection.limit = limit;
  }
  for (const std::string& filter : controls.filters) {
    auto equals = filter.find('=');
    if (equals == std::string::npos) {
      ui.failed("--filter takes COLUMN=VALUE, not '" + filter +
                "'. Write, for example, --filter status=completed.");
      throw util::Stop(1, util::kReported);
    }
    selection.filters.emplace_back(
        findColumn(ui, "filter", filter.substr(0, equals), columns),
        filter.substr(equals + 1));
  }
  return selection;
}

std::vector<std::size_t> pickRows(
    const RowSelection& selection, std::size_t count,
    const std::function<std::string_view(std::size_t, std::size_t)>& cell) {
  std::vector<std::size_t> rows;
  rows.reserve(count);
  for (std::size_t row = 0; row < count; ++row) {
    bool passes = std::all_of(selection.filters.begin(),
                              selection.filters.end(), [&](const auto& filter) {
                                return cell(row, filter.first) == filter.second;
                              });
    if (passes) rows.push_back(row);
  }
  const std::size_t shown =
      std::min(rows.size(), selection.limit.value_or(rows.size()));
  if (selection.sortColumn) {
    const std::size_t column = *selection.sortColumn;
    const bool descending = selection.descending;
    // Equal cells keep the listing's order, in either direction.
    auto before = [&](std::size_t a, std::size_t b) {
      std::string_view x = cell(a, column), y = cell(b, column);
      if (x != y) return descending ? y < x : x < y;
      return a < b;
    };
    if (shown < rows.size()) {
      std::partial_sort(rows.begin(),
                        rows.begin() + static_cast<std::ptrdiff_t>(shown),
                        rows.end(), before);
    } else {
      std::sort(rows.begin(), rows.end(), before);
    }
  }
  rows.resize(shown);
  return rows;
}

}  // namespace command_kit
