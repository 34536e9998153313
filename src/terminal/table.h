// Column-aligned tables. Cells may hold several lines; every printed line
// ends in three blanks, and widths ignore colour sequences.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/colors.h"
#include "terminal/output_stream.h"
#include "util/text_arena.h"

namespace terminal {

class Table {
 public:
  // The cells of row `i` of rows given on demand; they stay valid until the
  // next call.
  using RowAt = std::function<std::span<const std::string_view>(std::size_t)>;

  Table(OutputStream& out, const Colors& colors,
        std::vector<std::string> headers);

  // One logical row, one text per header. A cell holding line breaks spreads
  // over as many printed lines as its tallest cell has. The table keeps its
  // own copy of the texts.
  void add(std::span<const std::string_view> cells);
  void add(const std::vector<std::string>& cells);

  // Prints the header (the first time) and the rows added since the last
  // print.
  void print();

  // The same, followed by `count` more rows given by `rowAt`, which the
  // table does not keep: each is asked for twice, to measure it and to
  // print it.
  void print(std::size_t count, const RowAt& rowAt);
  // The same when the caller knows the widest cell of each column of those
  // rows (as widthOf() measures them): each row is asked for once.
  void print(std::size_t count, const RowAt& rowAt,
             std::span<const std::size_t> widths);

  // The width a cell takes in this table, its widest line once shown.
  std::size_t widthOf(std::string_view cell) const;

 private:
  // A piece of a printed line: its text as shown and its display width.
  struct Piece {
    std::string_view text;
    std::size_t width;
  };
  // The printed lines of one row.
  struct Layout {
    std::vector<Piece> pieces;
    std::vector<std::size_t> lineEnds;  // where each line ends in `pieces`
    std::deque<std::string> escaped;    // texts the pieces show, if not cells
    void clear();
  };

  // Prints with the widths measured so far.
  void printMeasured(std::size_t count, const RowAt& rowAt);
  void layOut(std::span<const std::string_view> cells, Layout& row) const;
  void measure(const Layout& row);
  void appendLines(std::string& text, const Layout& row) const;
  void appendCell(std::string& line, std::string_view text, std::size_t width,
                  std::size_t column) const;
  void write(std::string& text, bool last);

  OutputStream& out_;
  const Colors& colors_;
  std::vector<std::string> headers_;
  bool headerPrinted_ = false;
  std::vector<std::size_t> widths_;
  // The rows added and not yet printed, their texts kept in `texts_`.
  Layout added_;
  util::TextArena texts_;
};

}  // namespace terminal
