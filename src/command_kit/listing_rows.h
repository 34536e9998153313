// The rows of a listing, made one by one as the list reply is decoded.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command_kit/listing.h"
#include "service/context.h"
#include "service/documents.h"
#include "util/json_filter.h"
#include "util/stop.h"
#include "util/text_arena.h"

namespace command_kit {

// Each row holds a resource's cells and sort key. They are views of the
// reply where it holds them as they are, and copies otherwise. A resource
// that cannot be shown stops the command, but not before the whole reply
// has been read: a reply that cannot be read is reported as such.
class ListingRows {
 public:
  ListingRows(std::size_t columns, std::string_view reply)
      : columns_(columns), reply_(reply) {}

  // Forgets the rows made so far (the list began again).
  void restart();

  // A resource's row from its texts: the cells in column order, then the
  // sort key when there is one. A missing text stops the command.
  // `members` names the texts, in their order.
  void addTexts(const util::MemberTexts& texts,
                const std::vector<std::string>& members);

  // A resource's row computed from its members.
  void add(const Listing& listing, const service::Document& resource);

  // Puts the rows in table order: ascending key, equal keys in the order
  // the service sent; throws the stop of a resource that had one.
  void sort();

  std::size_t size() const { return rows_.size(); }

  // The text of a cell.
  std::string_view cell(std::size_t row, std::size_t column) const {
    return cells_[rows_[row].cells + column];
  }

  // The text of each resource in the reply, when every row has one (see
  // util::ListFilter::onElementText).
  void addResourceText(std::string_view text) {
    resourceTexts_.push_back(text);
  }
  bool haveResourceTexts() const {
    return resourceTexts_.size() == rows_.size();
  }
  std::string_view resourceText(std::size_t row) const {
    return resourceTexts_[rows_[row].position];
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
    Row(std::string_view key, std::size_t cells, std::size_t position);
    // In ascending byte order of the keys.
    bool operator<(const Row& other) const {
      if (head != other.head) return head < other.head;
      return key < other.key;
    }

    std::array<std::uint64_t, 2> head = {};  // big-endian, padded with zeros
    std::string_view key;
    std::size_t cells;     // where its cells start in cells_
    std::size_t position;  // in the reply's list
  };

  // A text that lives as long as the rows.
  std::string_view kept(std::string_view text);

  std::size_t columns_;
  std::string_view reply_;
  std::vector<Row> rows_;
  std::deque<std::string_view> cells_;
  std::vector<std::string_view> resourceTexts_;
  util::TextArena texts_;
  std::optional<util::Stop> stop_;
};

// Decodes a list reply into `rows`: of each of its `resources`, the cells of
// the listing's columns and its sort key, then sorted (ListingRows::sort);
// with `resourceTexts`, each resource's text too, where the reader knows it.
void readRows(service::Context& ctx, std::string_view body,
              const Listing& listing, ListingRows& rows,
              bool resourceTexts = false);

}  // namespace command_kit
