#include "command_kit/listing_json.h"

#include <algorithm>
#include <utility>

#include "command_kit/output_format.h"

namespace command_kit {

using service::Context;
using service::Document;
using service::list;
using service::text;

Document sortedByKey(std::vector<Document> resources,
                     const std::string& sortKey) {
  std::vector<std::pair<std::string, std::size_t>> order;
  order.reserve(resources.size());
  for (std::size_t i = 0; i < resources.size(); ++i) {
    order.emplace_back(sortKey.empty() ? "" : text(resources[i], sortKey), i);
  }
  std::stable_sort(
      order.begin(), order.end(),
      [](const auto& a, const auto& b) { return a.first < b.first; });
  Document sorted = Document::array();
  for (const auto& [key, index] : order) {
    sorted.push_back(std::move(resources[index]));
  }
  return sorted;
}

void keepListing(Context& ctx, std::string body, const Listing& listing) {
  Document reply = decodeReply(ctx, body);
  std::string().swap(body);
  list(reply, "resources");
  std::vector<Document> resources;
  for (auto& resource : reply["resources"]) {
    resources.push_back(std::move(resource));
  }
  Document sorted = sortedByKey(std::move(resources), listing.sortKey);
  std::vector<Document> inOrder;
  inOrder.reserve(sorted.size());
  for (auto& resource : sorted) inOrder.push_back(std::move(resource));
  keepResult(ctx, shownResources(ctx, listing.columns, std::move(inOrder)));
}

}  // namespace command_kit
