#include "service/listing.h"

#include <algorithm>
#include <optional>

#include "terminal/width.h"
#include "util/stop.h"

namespace service {

namespace {

struct Row {
  std::string key;
  std::vector<std::string> cells;
};

// The rows of the resources, made one by one as the reply is decoded. A
// resource that cannot be shown stops the command, but not before the whole
// reply has been read: a reply that cannot be read is reported as such.
class Rows {
 public:
  explicit Rows(const Listing& listing) : listing_(listing) {}

  void restart() {
    rows_.clear();
    stop_.reset();
  }

  void add(const Document& resource) {
    if (stop_) return;
    try {
      Row row;
      if (!listing_.sortKey.empty()) row.key = text(resource, listing_.sortKey);
      row.cells = cellsOf(listing_.columns, resource);
      rows_.push_back(std::move(row));
    } catch (const util::Stop& stop) {
      stop_ = stop;
    }
  }

  // The rows in table order; throws the stop of a resource that had one.
  std::vector<Row> sorted() {
    if (stop_) throw *stop_;
    // Stable, so equal time stamps keep the order the service sent.
    std::stable_sort(rows_.begin(), rows_.end(),
                     [](const Row& a, const Row& b) { return a.key < b.key; });
    return std::move(rows_);
  }

 private:
  const Listing& listing_;
  std::vector<Row> rows_;
  std::optional<util::Stop> stop_;
};

}  // namespace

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
                                 const Document& resource) {
  std::vector<std::string> cells;
  cells.reserve(columns.size());
  for (const auto& column : columns) {
    cells.push_back(column.compute ? column.compute(resource)
                                   : text(resource, column.member));
  }
  return cells;
}

void printListing(Context& ctx, std::string body, const Listing& listing) {
  Rows rows(listing);
  util::ListFilter filter;
  filter.listKey = "resources";
  filter.members = membersOf(listing.columns);
  if (!listing.sortKey.empty()) filter.members.push_back(listing.sortKey);
  filter.onListStart = [&] { rows.restart(); };
  filter.onElement = [&](Document&& resource) { rows.add(resource); };
  Document reply = decodeListReply(ctx, std::move(body), filter);
  list(reply, "resources");
  std::vector<Row> sorted = rows.sorted();

  auto table = ctx.ui.table(headersOf(listing.columns));
  std::size_t number = 0;
  for (Row& item : sorted) {
    std::vector<std::string> row{std::to_string(++number)};
    // Service text: its control characters shown escaped, none let through
    // as a colour (the table itself keeps the program's own colours).
    for (auto& cell : item.cells) row.push_back(terminal::visible(cell));
    item = Row{};  // the table keeps its own copy
    table.add(row);
  }
  table.print();
  const std::string count = std::to_string(sorted.size());
  ctx.ui.say("\n" + count + " records found.");
  ctx.ui.ok();
  ctx.ui.say(listing.successLine);
}

void DetailView::print(Context& ctx, const std::string& successLine) const {
  auto table = ctx.ui.table({label_, terminal::visible(id_)});
  for (const auto& row : rows_) table.add({row[0], terminal::visible(row[1])});
  table.print();
  ctx.ui.ok();
  ctx.ui.say(successLine);
}

}  // namespace service
