#include "command_kit/listing_rows.h"

#include <algorithm>

namespace command_kit {

ListingRows::Row::Row(std::string_view key, std::size_t cells,
                      std::size_t position)
    : key(key), cells(cells), position(position) {
  for (std::size_t i = 0; i < std::min(key.size(), sizeof head); ++i) {
    head[i / 8] |= std::uint64_t{static_cast<unsigned char>(key[i])}
                   << (56 - 8 * (i % 8));
  }
}

void ListingRows::restart() {
  rows_.clear();
  cells_.clear();
  resourceTexts_.clear();
  texts_ = util::TextArena();
  stop_.reset();
}

void ListingRows::addTexts(const util::MemberTexts& texts,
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
  Row row(texts.size() > columns_ ? kept(*texts.back()) : "", cells_.size(),
          rows_.size());
  for (std::size_t i = 0; i < columns_; ++i) cells_.push_back(kept(*texts[i]));
  rows_.push_back(row);
}

void ListingRows::add(const Listing& listing,
                      const service::Document& resource) {
  if (stop_) return;
  try {
    std::string key;
    if (!listing.sortKey.empty())
      key = service::text(resource, listing.sortKey);
    std::vector<std::string> cells = cellsOf(listing.columns, resource);
    Row row(texts_.keep(key), cells_.size(), rows_.size());
    for (const auto& cell : cells) cells_.push_back(texts_.keep(cell));
    rows_.push_back(row);
  } catch (const util::Stop& stop) {
    stop_ = stop;
  }
}

void ListingRows::sort() {
  if (stop_) throw *stop_;
  std::stable_sort(rows_.begin(), rows_.end());
}

std::string_view ListingRows::kept(std::string_view text) {
  const auto at = reinterpret_cast<std::uintptr_t>(text.data());
  const auto from = reinterpret_cast<std::uintptr_t>(reply_.data());
  if (at >= from && text.size() <= reply_.size() &&
      at - from <= reply_.size() - text.size()) {
    return text;
  }
  return texts_.keep(text);
}

namespace {

// True when every cell is the text at one member path.
bool cellsAreTexts(const std::vector<Column>& columns) {
  return std::all_of(columns.begin(), columns.end(), [](const Column& column) {
    return !column.compute && !column.member.empty();
  });
}

}  // namespace

void readRows(service::Context& ctx, std::string_view body,
              const Listing& listing, ListingRows& rows, bool resourceTexts) {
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
  if (resourceTexts) {
    filter.onElementText = [&](std::string_view text) {
      rows.addResourceText(text);
    };
  }
  service::Document reply = decodeListReply(ctx, body, filter);
  service::list(reply, "resources");
  rows.sort();
}

}  // namespace command_kit
