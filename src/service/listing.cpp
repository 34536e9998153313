#include "service/listing.h"

#include <algorithm>
#include <numeric>

#include "util/stop.h"

namespace service {

std::vector<const Document*> sortedByText(const Document& resources,
                                          std::string_view keyPath) {
  if (!resources.is_array()) throw util::Stop(1);
  std::vector<const Document*> items;
  std::vector<std::string> keys;
  items.reserve(resources.size());
  keys.reserve(resources.size());
  for (const auto& item : resources) {
    items.push_back(&item);
    keys.push_back(text(item, keyPath));
  }
  std::vector<std::size_t> order(items.size());
  std::iota(order.begin(), order.end(), 0);
  // Stable, so equal time stamps keep the order the service sent.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
  std::vector<const Document*> sorted;
  sorted.reserve(items.size());
  for (std::size_t i : order) sorted.push_back(items[i]);
  return sorted;
}

void printListing(Context& ctx, const Document& reply, const Listing& listing) {
  const Document& resources = list(reply, "resources");
  std::vector<const Document*> sorted = listing.sortKey.empty()
                                            ? std::vector<const Document*>{}
                                            : sortedByText(resources, listing.sortKey);
  if (listing.sortKey.empty()) {
    for (const auto& item : resources) sorted.push_back(&item);
  }
  auto table = ctx.ui.table(listing.headers);
  std::size_t number = 0;
  for (const Document* item : sorted) {
    std::vector<std::string> row{std::to_string(++number)};
    for (auto& cell : listing.cells(*item)) row.push_back(std::move(cell));
    table.add(row);
  }
  table.print();
  ctx.ui.say("\n" + std::to_string(sorted.size()) + " records found.");
  ctx.ui.ok();
  ctx.ui.say(listing.successLine);
}

void DetailView::print(Context& ctx, const std::string& successLine) const {
  auto table = ctx.ui.table({label_, id_});
  for (const auto& row : rows_) table.add(row);
  table.print();
  ctx.ui.ok();
  ctx.ui.say(successLine);
}

}  // namespace service
