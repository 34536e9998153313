/*
 * Builds a listing's rows while the list reply is decoded: filter() returns the callbacks the
 * reply reader calls, either with each resource's member texts or, when some column is computed,
 * with the decoded resource. Each row's sort key and cells are copied into one arena block, laid
 * out as lengths and then texts, while the widest cell of each column is tracked. The first
 * resource that cannot be shown is kept as a stop and thrown by sort(), after the whole reply has
 * been read. Rows stay in reply order until sort() puts them in key order, which cell, fillCells
 * and resourceText then index.
 */
#include "command_kit/listing_rows.h"

#include <algorithm>
#include <cstring>

#include "terminal/width.h"

namespace command_kit {

namespace {

// True when every cell is the text at one member path.
bool cellsAreTexts(const std::vector<Column>& columns) {
  // An empty column list also counts as all texts, so the texts path then carries only the sort
  // key.
  return std::all_of(columns.begin(), columns.end(), [](const Column& column) {
    return !column.compute && !column.member.empty();
  });
}

}  // namespace

std::uint32_t ListingRows::lengthAt(const char* block, std::size_t i) {
  std::uint32_t length;
  // Copied with memcpy because lengths sit at arbitrary byte offsets in the arena, where a direct
  // uint32_t read might be misaligned.
  std::memcpy(&length, block + i * sizeof length, sizeof length);
  return length;
}

std::size_t ListingRows::headerSize() const {
  // Three columns give (3+1)*4 = 16 bytes: the key's length, then one length per cell.
  return (widths_.size() + 1) * sizeof(std::uint32_t);
}

std::string_view ListingRows::keyOf(const Row& row) const {
  return std::string_view(row.block + headerSize(), lengthAt(row.block, 0));
}

bool ListingRows::before(const Row& a, const Row& b) const {
  // The heads hold the first 16 key bytes packed big-endian, so comparing them gives byte order;
  // only when the heads are equal is the full key read from the block.
  if (a.head != b.head) return a.head < b.head;
  return keyOf(a) < keyOf(b);
}

std::string_view ListingRows::cell(std::size_t row, std::size_t column) const {
  const char* block = rows_[row].block;
  std::size_t at = headerSize();
  // Skips the key and the cells before `column`: for column 1 the offset is header + key length +
  // length of cell 0.
  for (std::size_t i = 0; i <= column; ++i) at += lengthAt(block, i);
  return std::string_view(block + at, lengthAt(block, column + 1));
}

void ListingRows::fillCells(std::size_t row,
                            std::span<std::string_view> cells) const {
  const char* block = rows_[row].block;
  std::size_t at = headerSize() + lengthAt(block, 0);
  // Slots of `cells` beyond the listing's columns are left untouched.
  for (std::size_t c = 0; c < cells.size() && c < widths_.size(); ++c) {
    const std::uint32_t length = lengthAt(block, c + 1);
    cells[c] = std::string_view(block + at, length);
    at += length;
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
  // The sort key goes last, which addTexts relies on when it takes the last text as the key.
  if (!listing_.sortKey.empty()) filter.members.push_back(listing_.sortKey);
  // A list that starts again discards every row made so far.
  filter.onListStart = [this] { restart(); };
  if (cellsAreTexts(listing_.columns)) {
    // The member paths are copied into the callback so that a stop can name the member that is
    // missing.
    filter.onTexts =
        [this, members = filter.members](const util::MemberTexts& texts) {
          addTexts(texts, members);
        };
  } else {
    // A computed column needs the whole resource decoded.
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
  resourceTexts_.clear();
  std::fill(widths_.begin(), widths_.end(), 0);
  // A fresh arena for the new rows; no row points into the old blocks any more.
  texts_ = util::TextArena();
  stop_.reset();
}

void ListingRows::addTexts(const util::MemberTexts& texts,
                           const std::vector<std::string>& members) {
  // After the first stop, further resources are skipped; only that one is reported.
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
  const std::size_t columns = widths_.size();
  cells_.resize(columns);
  for (std::size_t i = 0; i < columns; ++i) cells_[i] = *texts[i];
  // More texts than columns means the sort key was appended; without a key every row gets "" and
  // the stable sort keeps reply order.
  addRow(texts.size() > columns ? *texts.back() : "", cells_);
}

void ListingRows::add(const service::Document& resource) {
  if (stop_) return;
  try {
    std::string key;
    if (!listing_.sortKey.empty())
      key = service::text(resource, listing_.sortKey);
    const std::vector<std::string> cells = cellsOf(listing_.columns, resource);
    // cells_ views the local `cells` vector; addRow copies the texts before that vector goes out
    // of scope.
    cells_.assign(cells.begin(), cells.end());
    addRow(key, cells_);
  } catch (const util::Stop& stop) {
    // The stop is kept, not rethrown, so the rest of the reply is still read.
    stop_ = stop;
  }
}

void ListingRows::addRow(std::string_view key,
                         std::span<const std::string_view> cells) {
  const std::size_t header = headerSize();
  // Key "ab" with two cells "x" and "yz" needs 12 + 2 + 1 + 2 = 17 bytes.
  std::size_t size = header + key.size();
  for (std::string_view cell : cells) size += cell.size();
  char* block = texts_.allocate(size);
  char* at = block + header;
  const auto put = [&](std::size_t i, std::string_view text) {
    const auto length = static_cast<std::uint32_t>(text.size());
    std::memcpy(block + i * sizeof length, &length, sizeof length);
    std::memcpy(at, text.data(), text.size());
    at += text.size();
  };
  put(0, key);
  bool plain = true;
  for (std::size_t c = 0; c < cells.size(); ++c) {
    put(c + 1, cells[c]);
    std::size_t width = cells[c].size();
    // Text that is not printable ASCII may take a width other than its byte count; without a width
    // callback, as keepListing builds the rows, it counts as 0.
    if (!terminal::printableAscii(cells[c])) {
      plain = false;
      width = width_ ? width_(cells[c]) : 0;
    }
    widths_[c] = std::max(widths_[c], width);
  }
  // position keeps the reply-order index, which resourceText uses after sorting.
  Row row{{}, block, static_cast<std::uint32_t>(rows_.size()), plain};
  // Byte i goes into word i/8 at shift 56 - 8*(i%8), so key "ab" gives head[0] = 0x61 << 56 | 0x62
  // << 48, with zeros after it.
  for (std::size_t i = 0; i < std::min(key.size(), sizeof row.head); ++i) {
    row.head[i / 8] |= std::uint64_t{static_cast<unsigned char>(key[i])}
                       << (56 - 8 * (i % 8));
  }
  rows_.push_back(row);
}

void ListingRows::sort() {
  // The stop is thrown only here, once the whole reply has been read.
  if (stop_) throw *stop_;
  // A stable sort, so rows with equal keys keep reply order.
  std::stable_sort(rows_.begin(), rows_.end(),
                   [this](const Row& a, const Row& b) { return before(a, b); });
}

}  // namespace command_kit
