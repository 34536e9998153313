// `--sort COLUMN`, `--limit N` and `--filter COLUMN=VALUE` (or
// COLUMN!=VALUE, COLUMN~TEXT) of `list`: which
// rows a listing shows, and in which order, the same in table and json mode.
// A column is named by its header or by the member it shows (its whole path,
// or the last name of it).
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "command_kit/command_args.h"
#include "terminal/ui.h"
#include "util/list_controls.h"

namespace command_kit {

inline constexpr Option kSortOption{
    .longName = "sort",
    .shortName = "",
    .kind = Option::Kind::Value,
    .help =
        "sort the rows by the column (its header or member name); a "
        "leading - sorts them in descending order"};
inline constexpr Option kLimitOption{
    .longName = "limit",
    .shortName = "",
    .kind = Option::Kind::Value,
    .help = "show only the first N rows, after sorting"};
inline constexpr Option kFilterOption{
    .longName = "filter",
    .shortName = "",
    .kind = Option::Kind::Value,
    .help =
        "show only the rows whose COLUMN is exactly VALUE (COLUMN=VALUE), "
        "is not VALUE (COLUMN!=VALUE) or contains TEXT in any letter case "
        "(COLUMN~TEXT); repeatable, all must hold",
    .repeatable = true};

// The options as given, not yet matched to a listing's columns.
using ListControls = util::ListControls;

ListControls readListControls(const CommandArgs& args);

// A column as the options may name it.
struct ColumnName {
  std::string header;
  std::string member;  // empty for a computed column without one
};

// One --filter matched to its column.
struct RowFilter {
  enum class Test { Equals, Differs, Contains };
  std::size_t column = 0;
  Test test = Test::Equals;
  std::string value;

  // Whether a cell passes; `anyCase` compares Equals in any letter case.
  bool passes(std::string_view cell, bool anyCase = false) const;
};

// The options matched to the columns of one listing.
struct RowSelection {
  std::optional<std::size_t> sortColumn;
  bool descending = false;
  std::optional<std::size_t> limit;
  std::vector<RowFilter> filters;
};

// The names the options accept for the columns: each header, then each
// member path and its last name, without repeats.
std::vector<std::string> columnNames(std::span<const ColumnName> columns);

// Matches the options to the columns. A column no name fits (with the
// header that starts with the name, or the nearest), a --filter without "="
// or "~", or a --limit that is not a whole number is reported with
// FAILED (with the nearest column name, and the names there are) and
// stops the command with exit status 1.
RowSelection selectRows(terminal::Ui& ui, const ListControls& controls,
                        std::span<const ColumnName> columns);

// The rows to show, as positions into rows `0..count-1` that are already in
// the listing's own order: those that pass the filters, in the order of the
// sort column (equal cells keep the listing's order), the first `limit` of
// them. `cell(row, column)` is the text of a cell. `matched`, when given,
// receives how many rows passed the filters, before the limit.
std::vector<std::size_t> pickRows(
    const RowSelection& selection, std::size_t count,
    const std::function<std::string_view(std::size_t, std::size_t)>& cell,
    std::size_t* matched = nullptr);

// The rows, in their order, that pass every filter (`anyCase`: with Equals
// compared in any letter case).
std::vector<std::size_t> filterRows(
    std::span<const RowFilter> filters, std::size_t count,
    const std::function<std::string_view(std::size_t, std::size_t)>& cell,
    bool anyCase);

}  // namespace command_kit
