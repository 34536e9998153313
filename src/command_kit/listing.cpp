#include "command_kit/listing.h"

#include <span>
#include <string_view>

#include "command_kit/listing_json.h"
#include "command_kit/listing_rows.h"
#include "command_kit/output_format.h"
#include "terminal/width.h"

namespace command_kit {

std::vector<std::string> headersOf(const std::vector<Column>& columns) {
  std::vector<std::string> headers{"SI No"};
  for (const auto& column : columns) headers.push_back(column.header);
  return headers;
}

std::vector<std::string> membersOf(const std::vector<Column>& columns) {
  std::vector<std::string> members;
  for (const auto& column : columns) {
    if (!column.member.empty()) members.push_back(column.member);
    members.insert(members.end(), column.reads.begin(), column.reads.end());
  }
  return members;
}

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

std::vector<ColumnName> namesOf(const std::vector<Column>& columns) {
  std::vector<ColumnName> names;
  names.reserve(columns.size());
  for (const auto& column : columns) {
    names.push_back({column.header, column.member});
  }
  return names;
}

std::vector<std::size_t> shownRows(
    service::Context& ctx, const std::vector<Column>& columns,
    std::size_t count,
    const std::function<std::string_view(std::size_t, std::size_t)>& cell) {
  if (!ctx.listControls.given()) {
    std::vector<std::size_t> all(count);
    for (std::size_t i = 0; i < count; ++i) all[i] = i;
    return all;
  }
  const std::vector<ColumnName> names = namesOf(columns);
  return pickRows(selectRows(ctx.ui, ctx.listControls, names), count, cell);
}

service::Document shownResources(service::Context& ctx,
                                 const std::vector<Column>& columns,
                                 std::vector<service::Document> resources) {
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
    shown.push_back(std::move(resources[i]));
  }
  return shown;
}

std::size_t printRows(service::Context& ctx, const std::vector<Column>& columns,
                      const service::Document& list) {
  std::vector<std::vector<std::string>> cells;
  cells.reserve(list.size());
  for (const auto& resource : list) cells.push_back(cellsOf(columns, resource));
  auto table = ctx.ui.table(headersOf(columns));
  std::size_t number = 0;
  for (std::size_t i : shownRows(ctx, columns, cells.size(),
                                 [&](std::size_t row, std::size_t column) {
                                   return std::string_view(cells[row][column]);
                                 })) {
    std::vector<std::string> row{std::to_string(++number)};
    row.insert(row.end(), cells[i].begin(), cells[i].end());
    table.add(std::move(row));
  }
  table.print();
  return number;
}

void printListing(service::Context& ctx, std::string body,
                  const Listing& listing) {
  if (jsonOutput(ctx)) return keepListing(ctx, std::move(body), listing);
  // The rows show the reply's own texts: it is kept until they are printed.
  ListingRows rows(listing.columns.size(), body);
  readRows(ctx, body, listing, rows);
  const std::vector<std::size_t> order =
      shownRows(ctx, listing.columns, rows.size(),
                [&](std::size_t row, std::size_t column) {
                  return rows.cell(row, column);
                });

  auto table = ctx.ui.table(headersOf(listing.columns));
  std::string number;
  std::vector<std::string_view> cells(listing.columns.size() + 1);
  std::vector<std::string> shown;
  shown.reserve(listing.columns.size());  // views of them stay valid
  table.print(order.size(), [&](std::size_t i) {
    number = std::to_string(i + 1);
    cells[0] = number;
    rows.fillCells(order[i], cells);
    // Service text: its control characters shown escaped, none let through
    // as a colour (the table itself keeps the program's own colours).
    shown.clear();
    for (std::size_t c = 1; c < cells.size(); ++c) {
      if (!terminal::printableAscii(cells[c])) {
        cells[c] = shown.emplace_back(terminal::visible(cells[c]));
      }
    }
    return std::span<const std::string_view>(cells);
  });
  const std::string count = std::to_string(order.size());
  ctx.ui.say("\n" + count + " records found.");
  ctx.ui.ok();
  ctx.ui.say(listing.successLine);
}

void DetailView::print(service::Context& ctx, const std::string& successLine,
                       const service::Document& resource) const {
  if (jsonOutput(ctx)) return keepResult(ctx, resource);
  auto table = ctx.ui.table({label_, terminal::visible(id_)});
  for (const auto& row : rows_) table.add({row[0], terminal::visible(row[1])});
  table.print();
  ctx.ui.ok();
  ctx.ui.say(successLine);
}

}  // namespace command_kit
