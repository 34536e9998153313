#include "command_kit/listing_rows.h"

#include <algorithm>

#include "terminal/width.h"

namespace command_kit {

namespace {

// True when every cell is the text at one member path.
bool cellsAreTexts(const std::vector<Column>& columns) {
  return std::all_of(columns.begin(), columns.end(), [](const Column& column) {
    return !column.compute && !column.member.empty();
  });
}

}  // namespace

ListingRows::Row::Row(std::string_view key, std::size_t cells,
                      std::size_t position, bool plain)
    : key(key), cells(cells), position(position), plain(plain) {
  for (std::size_t i = 0; i < std::min(key.size(), sizeof head); ++i) {
    head[i / 8] |= std::uint64_t{static_cast<unsigned char>(key[i])}
                   << (56 - 8 * (i % 8));
  }
}

ListingRows::ListingRows(const Listing& listing, CellWidth width)
    : listing_(listing),
      width_(std::move(width)),
      widths_(listing.columns.size(), 0) {}

util::ListFilter ListingRows::filter(bool resourceTexts) {
  util::ListFilter filter;
  filter.listKey = "resources";
  filter.members = membersOf(listing_.columns);
  if (!listing_.sortKey.empty()) filter.members.push_back(listing_.sortKey);
  filter.onListStart = [this] { restart(); };
  if (cellsAreTexts(listing_.columns)) {
    filter.onTexts =
        [this, members = filter.members](const util::MemberTexts& texts) {
          addTexts(texts, members);
        };
  } else {
    filter.onElement = [this](service::Document&& resource) { add(resource); };
  }
  if (resourceTexts) {
    filter.onElementText = [this](std::string_view text) {
      resourceTexts_.push_back(text);
    };
  }
  return filter;
}

void ListingRows::restart() {
  rows_.clear();
  cells_.clear();
  resourceTexts_.clear();
  std::fill(widths_.begin(), widths_.end(), 0);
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
  const std::size_t columns = listing_.columns.size();
  const std::size_t first = cells_.size();
  for (std::size_t i = 0; i < columns; ++i) {
    cells_.push_back(texts_.keep(*texts[i]));
  }
  std::string_view key;
  if (texts.size() > columns) {
    key = *texts.back();
    // The key is often a column's text as well: kept once.
    const auto same = std::find(texts.begin(), texts.begin() + columns, key);
    key = same != texts.begin() + columns
              ? cells_[first + (same - texts.begin())]
              : texts_.keep(key);
  }
  addRow(key, first);
}

void ListingRows::add(const service::Document& resource) {
  if (stop_) return;
  try {
    std::string key;
    if (!listing_.sortKey.empty())
      key = service::text(resource, listing_.sortKey);
    std::vector<std::string> cells = cellsOf(listing_.columns, resource);
    const std::size_t first = cells_.size();
    for (const auto& cell : cells) cells_.push_back(texts_.keep(cell));
    addRow(texts_.keep(key), first);
  } catch (const util::Stop& stop) {
    stop_ = stop;
  }
}

void ListingRows::addRow(std::string_view key, std::size_t first) {
  bool plain = true;
  for (std::size_t c = 0; c < widths_.size(); ++c) {
    const std::string_view cell = cells_[first + c];
    std::size_t width = cell.size();
    if (!terminal::printableAscii(cell)) {
      plain = false;
      width = width_ ? width_(cell) : 0;
    }
    widths_[c] = std::max(widths_[c], width);
  }
  rows_.emplace_back(key, first, rows_.size(), plain);
}

void ListingRows::sort() {
  if (stop_) throw *stop_;
  std::stable_sort(rows_.begin(), rows_.end());
}

}  // namespace command_kit
