/*
 * Turns a list command's --sort, --limit and --filter values into a row selection and applies it
 * to rows reached by index through a cell callback. User-given column names are matched against
 * headers, member paths and the last names of member paths. An unknown name stops the command with
 * the list of headers and a suggestion. readListControls collects the raw option values,
 * selectRows resolves and checks them against the columns, and pickRows filters, sorts and cuts
 * the rows, returning their indices.
 */
#include "command_kit/list_controls.h"

#include <algorithm>
#include <charconv>

#include "util/nearest_word.h"
#include "util/stop.h"

namespace command_kit {

namespace {

// Text after the last dot, or the whole member when it has none: "a.b.status" gives "status".
std::string_view lastName(std::string_view member) {
  auto dot = member.rfind('.');
  return dot == std::string_view::npos ? member : member.substr(dot + 1);
}

// The header to suggest for a name no column fits: the only one that starts
// with it (in any letter case), else the nearest. Only headers are offered,
// as they are the names the list of columns shows.
std::string suggestHeader(const std::string& name,
                          std::span<const ColumnName> columns) {
  std::vector<std::string_view> headers;
  std::vector<std::string_view> starting;
  // The prefix match ignores letter case; an empty name matches no prefix, so it falls to the
  // nearest-word suggestion.
  const std::string lowered = util::asciiLowerCase(name);
  for (const auto& column : columns) {
    headers.emplace_back(column.header);
    if (!lowered.empty() &&
        util::asciiLowerCase(column.header).starts_with(lowered))
      starting.emplace_back(column.header);
  }
  // A prefix shared by two or more headers is ambiguous, so the nearest header is offered instead.
  if (starting.size() == 1) {
    return "Did you mean '" + std::string(starting[0]) + "'?";
  }
  return util::didYouMean(name, headers);
}

// Says which names there are, with the nearest to `name`, and stops.
[[noreturn]] void refuseColumn(terminal::Ui& ui, std::string_view option,
                               const std::string& name,
                               std::span<const ColumnName> columns) {
  std::string message =
      "No column '" + name + "' for --" + std::string(option) + ".";
  std::string hint = suggestHeader(name, columns);
  // When suggestHeader returns nothing, only the list of columns follows.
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
  using Test = std::function<bool(const ColumnName&)>;
  // Each test runs over all columns before the next one, so an exact header anywhere beats a
  // case-insensitive match earlier in the list, and so on down to last names.
  const Test tests[] = {
      [&](const ColumnName& c) { return c.header == name; },
      [&](const ColumnName& c) {
        return util::asciiLowerCase(c.header) == util::asciiLowerCase(name);
      },
      [&](const ColumnName& c) {
        // Columns without a member path are skipped, so an empty name cannot match them here.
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
  // No test matched; refuseColumn never returns.
  refuseColumn(ui, option, name, columns);
}

// COLUMN=VALUE, COLUMN!=VALUE or COLUMN~TEXT: the first "=" or "~" ends
// the column's name, so the value may hold either.
RowFilter readFilter(terminal::Ui& ui, const std::string& filter,
                     std::span<const ColumnName> columns) {
  // For "status!=failed", at points to '=' and the '!' before it marks Differs and is cut from the
  // name; "note=a~b" splits at '=' with the value "a~b".
  auto at = filter.find_first_of("=~");
  if (at == std::string::npos) {
    ui.failed("--filter takes COLUMN=VALUE, not '" + filter +
              "'. Write, for example, --filter status=completed (or "
              "status!=failed, or status~comp).");
    throw util::Stop(1, util::kReported);
  }
  RowFilter read;
  std::size_t nameEnd = at;
  if (filter[at] == '~') {
    read.test = RowFilter::Test::Contains;
  } else if (at > 0 && filter[at - 1] == '!') {
    read.test = RowFilter::Test::Differs;
    nameEnd = at - 1;
  }
  read.column = findColumn(ui, "filter", filter.substr(0, nameEnd), columns);
  read.value = filter.substr(at + 1);
  return read;
}

}  // namespace

// Only copies the raw texts; nothing is checked until selectRows.
ListControls readListControls(const CommandArgs& args) {
  ListControls controls;
  controls.sort = args.valueOf(kSortOption);
  controls.limit = args.valueOf(kLimitOption);
  controls.filters = args.valuesOf(kFilterOption);
  return controls;
}

// Headers come first, then member paths and their last names; empty and repeated names are left
// out, and the first appearance is kept.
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
    // A leading '-' asks for descending order, but a lone "-" is taken as a column name.
    if (name.size() > 1 && name[0] == '-') {
      selection.descending = true;
      name.erase(0, 1);
    }
    selection.sortColumn = findColumn(ui, "sort", name, columns);
  }
  if (controls.limit) {
    const std::string& text = *controls.limit;
    std::size_t limit = 0;
    // from_chars takes no sign or spaces and fails out of range, so "-1", " 5" and numbers past
    // size_t are refused, and the end check refuses "10x"; "0" is accepted.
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
  // Filters are resolved in the order given; the first bad one stops the command.
  for (const std::string& filter : controls.filters) {
    selection.filters.push_back(readFilter(ui, filter, columns));
  }
  return selection;
}

// Equals ignores case only when asked, Differs always compares exactly, and Contains always
// ignores case.
bool RowFilter::passes(std::string_view cell, bool anyCase) const {
  switch (test) {
    case Test::Equals:
      return anyCase ? util::asciiLowerCase(cell) == util::asciiLowerCase(value)
                     : cell == value;
    case Test::Differs:
      return cell != value;
    case Test::Contains:
      return util::asciiLowerCase(cell).find(util::asciiLowerCase(value)) !=
             std::string::npos;
  }
  return false;
}

std::vector<std::size_t> filterRows(
    std::span<const RowFilter> filters, std::size_t count,
    const std::function<std::string_view(std::size_t, std::size_t)>& cell,
    bool anyCase) {
  std::vector<std::size_t> rows;
  rows.reserve(count);
  // A row is kept only when every filter passes, so an empty filter list keeps every row.
  for (std::size_t row = 0; row < count; ++row) {
    bool passes =
        std::all_of(filters.begin(), filters.end(), [&](const auto& filter) {
          return filter.passes(cell(row, filter.column), anyCase);
        });
    if (passes) rows.push_back(row);
  }
  return rows;
}

std::vector<std::size_t> pickRows(
    const RowSelection& selection, std::size_t count,
    const std::function<std::string_view(std::size_t, std::size_t)>& cell,
    std::size_t* matched) {
  // With anyCase false, Equals compares exactly here, while Contains still ignores case.
  std::vector<std::size_t> rows =
      filterRows(selection.filters, count, cell, false);
  // matched counts the rows that pass the filters, before the limit cuts them.
  if (matched) *matched = rows.size();
  // With 7 rows matched and --limit 3, shown is 3; with no limit all 7 are kept.
  const std::size_t shown =
      std::min(rows.size(), selection.limit.value_or(rows.size()));
  if (selection.sortColumn) {
    const std::size_t column = *selection.sortColumn;
    const bool descending = selection.descending;
    // Equal cells keep the listing's order, in either direction.
    auto before = [&](std::size_t a, std::size_t b) {
      std::string_view x = cell(a, column), y = cell(b, column);
      // Cells compare by bytes, so "10" sorts before "9" and capitals before lower case.
      if (x != y) return descending ? y < x : x < y;
      return a < b;
    };
    // When rows will be cut, only the first shown need ordering; the index tie-break makes the
    // order total, so the kept prefix is the same as after a full sort.
    if (shown < rows.size()) {
      std::partial_sort(rows.begin(),
                        rows.begin() + static_cast<std::ptrdiff_t>(shown),
                        rows.end(), before);
    } else {
      std::sort(rows.begin(), rows.end(), before);
    }
  }
  // Without a sort, the limit keeps the first matching rows in listing order.
  rows.resize(shown);
  return rows;
}

}  // namespace command_kit
