/*
 * Turns resources into table rows and applies the list options to them, along three paths: whole
 * documents (printRows, shownResources), a reply decoded as it streams in (TableListing, through
 * ListingRows and a reply reader), and a single resource's detail view. Each row path goes through
 * shownRows, which matches the context's options to the columns with selectRows and picks rows
 * with pickRows through a callback that returns one cell's text. In table mode, printListing and
 * fetchListing feed the reply to a TableListing and then call its print, which sorts, chooses and
 * numbers the rows. In json mode both hand the body to keepListing instead.
 */
#include "command_kit/listing.h"

#include <algorithm>
#include <span>
#include <string_view>

#include "command_kit/listing_json.h"
#include "command_kit/listing_rows.h"
#include "command_kit/output_format.h"
#include "service/session.h"
#include "terminal/table.h"
#include "terminal/width.h"

namespace command_kit {

// The numbering column comes first, so a table row is one cell longer than the column list;
// printRows and rowAt both put the row number at index 0.
std::vector<std::string> headersOf(const std::vector<Column>& columns) {
  std::vector<std::string> headers{"SI No"};
  for (const auto& column : columns) headers.push_back(column.header);
  return headers;
}

// A computed column adds its `reads` after its member, if it has one, so columns {member "a"} and
// {compute, reads "b","c"} give a, b, c, the members the reply reader is asked to decode.
std::vector<std::string> membersOf(const std::vector<Column>& columns) {
  std::vector<std::string> members;
  for (const auto& column : columns) {
    if (!column.member.empty()) members.push_back(column.member);
    members.insert(members.end(), column.reads.begin(), column.reads.end());
  }
  return members;
}

// A computed column ignores `member`; any other column takes the text at its member path, and a
// resource without that text stops the command.
std::vector<std::string> cellsOf(const std::vector<Column>& columns,
                                 const service::Document& resource) {
  std::vector<std::string> cells;
  cells.reserve(columns.size());
  for (const auto& column : columns) {
    cells.push_back(column.compute ? column.compute(resource)
                                   : service::text(resource, column.member));
  }
  return cells;
}

// Positions here match column indexes, so a RowFilter's column and the sort column from selectRows
// index the same cells as `cell(row, column)`.
std::vector<ColumnName> namesOf(const std::vector<Column>& columns) {
  std::vector<ColumnName> names;
  names.reserve(columns.size());
  for (const auto& column : columns) {
    names.push_back({column.header, column.member});
  }
  return names;
}

namespace {

// When the filters kept no row but would keep some with their exact values
// compared in any letter case, says so on standard error: the exact test is
// easy to miss (status=Completed where the service says completed).
void noteLetterCase(
    service::Context& ctx, const RowSelection& selection,
    std::span<const ColumnName> names, std::size_t count,
    const std::function<std::string_view(std::size_t, std::size_t)>& cell) {
  // Only Equals changes when letter case is ignored, so without an Equals filter a rerun could not
  // keep more rows and the hint is skipped.
  bool exact = std::any_of(
      selection.filters.begin(), selection.filters.end(),
      [](const RowFilter& f) { return f.test == RowFilter::Test::Equals; });
  if (!exact) return;
  // Reruns the same filters with Equals compared in any letter case; anyCase counts the rows that
  // would then pass.
  std::size_t anyCase = filterRows(selection.filters, count, cell, true).size();
  if (anyCase == 0) return;
  std::string example;
  // The hint suggests the Contains form of the first Equals filter, named by its header:
  // status=Completed on a column headed Status gives Status~Completed.
  for (const RowFilter& filter : selection.filters) {
    if (filter.test != RowFilter::Test::Equals) continue;
    example = names[filter.column].header + "~" + filter.value;
    break;
  }
  ctx.ui.errorText("No row matches --filter exactly, but " +
                       std::to_string(anyCase) +
                       (anyCase == 1 ? " row does" : " rows do") +
                       " in another letter case: KEY=VALUE compares exactly; "
                       "--filter '" +
                       example + "' ignores letter case.\n",
                   false);
}

}  // namespace

std::vector<std::size_t> shownRows(
    service::Context& ctx, const std::vector<Column>& columns,
    std::size_t count,
    const std::function<std::string_view(std::size_t, std::size_t)>& cell) {
  // Without any list option the cell callback is never called, which lets shownResources skip
  // building cells.
  if (!ctx.listControls.given()) {
    std::vector<std::size_t> all(count);
    for (std::size_t i = 0; i < count; ++i) all[i] = i;
    return all;
  }
  const std::vector<ColumnName> names = namesOf(columns);
  // selectRows stops the command on a name that fits no column, before any row is picked.
  const RowSelection selection = selectRows(ctx.ui, ctx.listControls, names);
  std::size_t matched = 0;
  std::vector<std::size_t> rows = pickRows(selection, count, cell, &matched);
  // The letter-case hint is only given when the filters left no row at all.
  if (matched == 0) noteLetterCase(ctx, selection, names, count, cell);
  // A limit that cut rows is reported: 3 kept out of 10 matching rows prints "Showing 3 of 10".
  if (rows.size() < matched) {
    ctx.ui.errorText("Showing " + std::to_string(rows.size()) + " of " +
                         std::to_string(matched) + "\n",
                     false);
  }
  return rows;
}

service::Document shownResources(service::Context& ctx,
                                 const std::vector<Column>& columns,
                                 std::vector<service::Document> resources) {
  // Cells are built only when options are given, because only then does shownRows call the
  // callback that indexes them.
  std::vector<std::vector<std::string>> cells;
  if (ctx.listControls.given()) {
    cells.reserve(resources.size());
    for (const auto& resource : resources) {
      cells.push_back(cellsOf(columns, resource));
    }
  }
  service::Document shown = service::Document::array();
  for (std::size_t i : shownRows(ctx, columns, resources.size(),
                                 [&](std::size_t row, std::size_t column) {
                                   return std::string_view(cells[row][column]);
                                 })) {
    // Chosen resources are moved out, leaving moved-from documents in `resources`.
    shown.push_back(std::move(resources[i]));
  }
  return shown;
}

std::size_t printRows(service::Context& ctx, const std::vector<Column>& columns,
                      const service::Document& list) {
  std::vector<std::vector<std::string>> cells;
  cells.reserve(list.size());
  // Every resource's cells are made first, because the filters and the sort read cells of rows
  // that may not be shown.
  for (const auto& resource : list) cells.push_back(cellsOf(columns, resource));
  auto table = ctx.ui.table(headersOf(columns));
  std::size_t number = 0;
  for (std::size_t i : shownRows(ctx, columns, cells.size(),
                                 [&](std::size_t row, std::size_t column) {
                                   return std::string_view(cells[row][column]);
                                 })) {
    // Numbers count shown rows from 1, not list positions, so a filtered table is still numbered
    // 1, 2, 3.
    std::vector<std::string> row{std::to_string(++number)};
    row.insert(row.end(), cells[i].begin(), cells[i].end());
    table.add(std::move(row));
  }
  table.print();
  // The count is the rows printed, after filtering and the limit.
  return number;
}

namespace {

// How many rows ahead of the one printed are brought into the cache.
constexpr std::size_t kAhead = 8;

// A table listing: the rows made as the reply is read, then printed.
class TableListing {
 public:
  // Fields are built in declaration order: table_ before rows_, whose width callback uses it, and
  // filter_ before reader_, which keeps a reference to it. Reordering the fields would hand either
  // of them a member that is not yet built.
  TableListing(service::Context& ctx, const Listing& listing)
      : ctx_(ctx),
        listing_(listing),
        table_(ctx.ui.table(headersOf(listing.columns))),
        rows_(listing,
              [this](std::string_view cell) {
                // Cells that are not plain ASCII are measured in their escaped form, the form
                // rowAt prints.
                return table_.widthOf(terminal::visible(cell));
              }),
        filter_(rows_.filter()),
        reader_(ctx, filter_) {}

  // The next piece of the reply's body.
  void read(std::string_view piece) { reader_.feed(piece); }

  // The body has ended: the table, the records-found line, OK and the
  // success line.
  void print() {
    // The `resources` list is checked only after the whole body is read; sort then throws the stop
    // of any resource that could not become a row.
    service::Document reply = reader_.finish();
    service::list(reply, "resources");
    rows_.sort();
    // shownRows indexes the sorted rows, so filters and the limit act on table order.
    const std::vector<std::size_t> order =
        shownRows(ctx_, listing_.columns, rows_.size(),
                  [&](std::size_t row, std::size_t column) {
                    return rows_.cell(row, column);
                  });
    std::string number;
    // One slot more than the columns: index 0 views `number`, which is rewritten for each row.
    std::vector<std::string_view> cells(listing_.columns.size() + 1);
    std::vector<std::string> shown;
    // At most one string per column is added for a row, and `shown` is cleared before each row, so
    // emplace_back never exceeds the reserved capacity and never moves earlier strings.
    shown.reserve(listing_.columns.size());  // views of them stay valid
    const auto rowAt = [&](std::size_t i) {
      number = std::to_string(i + 1);
      cells[0] = number;
      // The rows are read in table order, each from its own place: the
      // next ones are asked for ahead.
      if (i + kAhead < order.size()) rows_.prefetch(order[i + kAhead]);
      const std::size_t row = order[i];
      // The views point into the rows' arena blocks and stay valid as long as rows_.
      rows_.fillCells(row, std::span(cells).subspan(1));
      // Service text: its control characters shown escaped, none let
      // through as a colour (the table itself keeps the program's own
      // colours).
      if (!rows_.plain(row)) {
        shown.clear();
        for (std::size_t c = 1; c < cells.size(); ++c) {
          if (!terminal::printableAscii(cells[c])) {
            cells[c] = shown.emplace_back(terminal::visible(cells[c]));
          }
        }
      }
      return std::span<const std::string_view>(cells);
    };
    if (ctx_.listControls.given()) {
      // The widths of the rows shown, measured as they are printed.
      table_.print(order.size(), rowAt);
    } else {
      // Every row is shown: the widths were measured as they were read.
      std::vector<std::size_t> widths{std::to_string(order.size()).size()};
      widths.insert(widths.end(), rows_.widths().begin(), rows_.widths().end());
      table_.print(order.size(), rowAt, widths);
    }
    // The count is the rows shown, after filtering and the limit.
    ctx_.ui.say("\n" + std::to_string(order.size()) + " records found.");
    ctx_.ui.ok();
    ctx_.ui.say(listing_.successLine);
  }

 private:
  service::Context& ctx_;
  const Listing& listing_;
  terminal::Table table_;
  ListingRows rows_;
  util::ListFilter filter_;  // the reader keeps a reference
  service::ListReplyReader reader_;
};

}  // namespace

void printListing(service::Context& ctx, std::string body,
                  const Listing& listing) {
  // In json mode the whole body goes to keepListing and no table is built.
  if (jsonOutput(ctx)) return keepListing(ctx, std::move(body), listing);
  TableListing table(ctx, listing);
  table.read(body);
  // Swapping with an empty string releases the body's buffer, which clear would keep; the rows
  // hold their own copies of the texts.
  std::string().swap(body);
  table.print();
}

void fetchListing(service::Context& ctx, const service::Request& request,
                  const std::string& progress,
                  std::initializer_list<long> accepted,
                  const Listing& listing) {
  if (jsonOutput(ctx)) {
    auto reply = service::call(ctx, request, progress, accepted);
    if (reply) keepListing(ctx, std::move(reply->body), listing);
    return;
  }
  // The list is read as it arrives.
  TableListing table(ctx, listing);
  // Each piece is fed as it arrives, and returning true keeps the reading going; the status
  // argument is ignored.
  const auto read = [&](long, std::string_view piece) {
    table.read(piece);
    return true;
  };
  // A failed or refused call prints no table.
  if (!service::call(ctx, request, progress, accepted, read)) return;
  table.print();
}

void DetailView::print(service::Context& ctx, const std::string& successLine,
                       const service::Document& resource) const {
  if (jsonOutput(ctx)) return keepResult(ctx, resource);
  // The id and each value are escaped with terminal::visible; the labels are printed as given.
  auto table = ctx.ui.table({label_, terminal::visible(id_)});
  for (const auto& row : rows_) table.add({row[0], terminal::visible(row[1])});
  table.print();
  ctx.ui.ok();
  ctx.ui.say(successLine);
}

}  // namespace command_kit
