#include "command_kit/listing.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string_view>

#include "command_kit/listing_json.h"
#include "command_kit/output_format.h"
#include "terminal/width.h"
#include "util/stop.h"
#include "util/text_arena.h"

namespace command_kit {

namespace {

// The rows of the resources, made one by one as the reply is decoded. Their
// cells are views of the reply where it holds them as they are, and copies
// otherwise. A resource that cannot be shown stops the command, but not
// before the whole reply has been read: a reply that cannot be read is
// reported as such.
class Rows {
 public:
  Rows(std::size_t columns, std::string_view reply)
      : columns_(columns), reply_(reply) {}

  void restart() {
    rows_.clear();
    cells_.clear();
    texts_ = util::TextArena();
    stop_.reset();
  }

  // A resource's row from its texts: the cells in column order, then the
  // sort key when there is one. A missing text stops the command.
  // `members` names the texts, in their order.
  void addTexts(const util::MemberTexts& texts,
                const std::vector<std::string>& members) {
    if (stop_) return;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      if (!texts[i]) {
        stop_ = util::Stop(1,
                           "has a resource without a text at '" +
                               (i < members.size() ? members[i] : "") + "'",
                           util::StopIn::Document);
        return;
      }
    }
    Row row(texts.size() > columns_ ? kept(*texts.back()) : "", cells_.size());
    for (std::size_t i = 0; i < columns_; ++i)
      cells_.push_back(kept(*texts[i]));
    rows_.push_back(row);
  }

  // A resource's row computed from its members.
  void add(const Listing& listing, const service::Document& resource) {
    if (stop_) return;
    try {
      std::string key;
      if (!listing.sortKey.empty())
        key = service::text(resource, listing.sortKey);
      std::vector<std::string> cells = cellsOf(listing.columns, resource);
      Row row(texts_.keep(key), cells_.size());
      for (const auto& cell : cells) cells_.push_back(texts_.keep(cell));
      rows_.push_back(row);
    } catch (const util::Stop& stop) {
      stop_ = stop;
    }
  }

  // Puts the rows in table order: ascending key, equal keys in the order
  // the service sent; throws the stop of a resource that had one.
  void sort() {
    if (stop_) throw *stop_;
    std::stable_sort(rows_.begin(), rows_.end());
  }

  std::size_t size() const { return rows_.size(); }

  std::string_view cell(std::size_t row, std::size_t column) const {
    return cells_[rows_[row].cells + column];
  }

  // The cells of row `i` into `cells`, after the number column.
  void fillCells(std::size_t i, std::vector<std::string_view>& cells) const {
    const std::size_t first = rows_[i].cells;
    for (std::size_t c = 0; c < columns_; ++c) {
      cells[c + 1] = cells_[first + c];
    }
  }

 private:
  // A row's sort key, with its first bytes beside it: most comparisons
  // end there, without reaching for the text in the reply.
  struct Row {
    Row(std::string_view key, std::size_t cells) : key(key), cells(cells) {
      for (std::size_t i = 0; i < std::min(key.size(), sizeof head); ++i) {
        head[i / 8] |= std::uint64_t{static_cast<unsigned char>(key[i])}
                       << (56 - 8 * (i % 8));
      }
    }
    // In ascending byte order of the keys.
    bool operator<(const Row& other) const {
      if (head != other.head) return head < other.head;
      return key < other.key;
    }

    std::array<std::uint64_t, 2> head = {};  // big-endian, padded with zeros
    std::string_view key;
    std::size_t cells;  // where its cells start in cells_
  };

  // A text that lives as long as the rows.
  std::string_view kept(std::string_view text) {
    const auto at = reinterpret_cast<std::uintptr_t>(text.data());
    const auto from = reinterpret_cast<std::uintptr_t>(reply_.data());
    if (at >= from && text.size() <= reply_.size() &&
        at - from <= reply_.size() - text.size()) {
      return text;
    }
    return texts_.keep(text);
  }

  std::size_t columns_;
  std::string_view reply_;
  std::vector<Row> rows_;
  std::deque<std::string_view> cells_;
  util::TextArena texts_;
  std::optional<util::Stop> stop_;
};

// True when every cell is the text at one member path.
bool cellsAreTexts(const std::vector<Column>& columns) {
  return std::all_of(columns.begin(), columns.end(), [](const Column& column) {
    return !column.compute && !column.member.empty();
  });
}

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
  Rows rows(listing.columns.size(), body);
  util::ListFilter filter;
  filter.listKey = "resources";
  filter.members = membersOf(listing.columns);
  if (!listing.sortKey.empty()) filter.members.push_back(listing.sortKey);
  filter.onListStart = [&] { rows.restart(); };
  if (cellsAreTexts(listing.columns)) {
    filter.onTexts = [&](const util::MemberTexts& texts) {
      rows.addTexts(texts, filter.members);
    };
  } else {
    filter.onElement = [&](service::Document&& resource) {
      rows.add(listing, resource);
    };
  }
  service::Document reply = decodeListReply(ctx, body, filter);
  service::list(reply, "resources");
  rows.sort();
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
