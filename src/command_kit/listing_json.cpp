#include "command_kit/listing_json.h"

#include <algorithm>
#include <utility>

#include "command_kit/listing_rows.h"
#include "command_kit/output_format.h"
#include "util/json_scan.h"

namespace command_kit {

using service::Context;
using service::Document;
using service::kMaxDocumentDepth;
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

namespace {

// The whole reply decoded, the resources sorted and chosen from built
// documents: for replies the scanner leaves to nlohmann's parser.
void keepDecodedListing(Context& ctx, std::string_view body,
                        const Listing& listing) {
  Document reply = decodeReply(ctx, body);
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

}  // namespace

void keepListing(Context& ctx, std::string body, const Listing& listing) {
  // The rows need cells only for the list options to choose by.
  Listing read = listing;
  if (!ctx.listControls.given()) read.columns.clear();
  ListingRows rows(read);
  const util::ListFilter filter = rows.filter(true);
  Document reply = decodeListReply(ctx, body, filter);
  list(reply, "resources");
  rows.sort();
  if (!rows.haveResourceTexts()) return keepDecodedListing(ctx, body, listing);
  const std::vector<std::size_t> order = shownRows(
      ctx, read.columns, rows.size(), [&](std::size_t row, std::size_t column) {
        return rows.cell(row, column);
      });
  // Each resource re-encoded from its text in the reply, as the wire writer
  // would write it decoded.
  std::string result = "[";
  result.reserve(body.size() + 2);
  util::WireReencoder reencoder(kMaxDocumentDepth);
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (i > 0) result += ',';
    if (!reencoder.append(rows.resourceText(order[i]), result)) {
      return keepDecodedListing(ctx, body, listing);
    }
  }
  result += ']';
  std::string().swap(body);
  ctx.ui.setResult(std::move(result));
}

}  // namespace command_kit
