// The rows of a listing, made one by one as the list reply is decoded.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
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

// Each row holds a resource's cells and sort key, copied next to each other
// as the resource is read (the reply need not outlive them), and the widest
// cell of each column is noted on the way. A resource that cannot be shown
// stops the command, but not before the whole reply has been read: a reply
// that cannot be read is reported as such.
class ListingRows {
 public:
  // `width` gives the width a cell that is not plain printable text takes
  // once shown (plain text takes one column a byte).
  using CellWidth = std::function<std::size_t(std::string_view)>;
  ListingRows(const Listing& listing, CellWidth width = nullptr);

  // The filter that makes the rows of a list reply: the members of the
  // columns and the sort key; with `resourceTexts`, each resource's text
  // too, where the reader knows it (views of a reply held whole).
  util::ListFilter filter(bool resourceTexts = false);

  // Puts the rows in table order: ascending key, equal keys in the order
  // the service sent; throws the stop of a resource that had one.
  void sort();

  std::size_t size() const { return rows_.size(); }

  // The text of a cell.
  std::string_view cell(std::size_t row, std::size_t column) const;
  // The texts of a row's cells, in column order, into `cells`.
  void fillCells(std::size_t row, std::span<std::string_view> cells) const;
  // Brings a row's texts closer to the processor ahead of their use.
  void prefetch(std::size_t row) const {
    __builtin_prefetch(rows_[row].block);
    __builtin_prefetch(rows_[row].block + 64);
  }
  // Whether each cell of the row is plain printable text.
  bool plain(std::size_t row) const { return rows_[row].plain; }
  // The widest cell of each column, over all rows.
  const std::vector<std::size_t>& widths() const { return widths_; }

  // The text of each resource in the reply, when every row has one.
  bool haveResourceTexts() const {
    return resourceTexts_.size() == rows_.size();
  }
  std::string_view resourceText(std::size_t row) const {
    return resourceTexts_[rows_[row].position];
  }

 private:
  // A row: its sort key's first bytes, then where the rest is kept, one
  // block in the arena: the lengths of the key and of each cell, then
  // their texts, so that a row is read from one place.
  struct Row {
    std::array<std::uint64_t, 2> head;  // big-endian, padded with zeros
    const char* block;
    std::uint32_t position;  // in the reply's list
    bool plain;
  };
  static std::uint32_t lengthAt(const char* block, std::size_t i);
  // The lengths at the start of a block: the key's, then each cell's.
  std::size_t headerSize() const;
  std::string_view keyOf(const Row& row) const;
  // In ascending byte order of the keys.
  bool before(const Row& a, const Row& b) const;

  void restart();
  // A resource's row from its texts: the cells in column order, then the
  // sort key when there is one. A missing text stops the command.
  void addTexts(const util::MemberTexts& texts,
                const std::vector<std::string>& members);
  // A resource's row computed from its members.
  void add(const service::Document& resource);
  // Copies a row's key and cells into a block of their own.
  void addRow(std::string_view key, std::span<const std::string_view> cells);

  const Listing& listing_;
  CellWidth width_;
  std::vector<Row> rows_;
  std::vector<std::string_view> resourceTexts_;
  std::vector<std::size_t> widths_;
  std::vector<std::string_view> cells_;  // of the row being added
  util::TextArena texts_;
  std::optional<util::Stop> stop_;
};

}  // namespace command_kit
