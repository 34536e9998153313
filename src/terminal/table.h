// Column-aligned tables. Cells may hold several lines; every printed line
// ends in three blanks, and widths ignore colour sequences.
#pragma once

#include <cstddef>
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

 private:
  // A piece of a printed line: its text as shown and its display width.
  struct Piece {
    std::string_view text;
    std::size_t width;
  };

  void appendCell(std::string& line, std::string_view text, std::size_t width,
                  std::size_t column) const;

  OutputStream& out_;
  const Colors& colors_;
  std::vector<std::string> headers_;
  bool headerPrinted_ = false;
  std::vector<std::size_t> widths_;
  void addPiece(std::string_view shown, std::size_t width);

  // The lines not yet printed: their pieces, and where each line ends.
  std::vector<Piece> pieces_;
  std::vector<std::size_t> lineEnds_;
  util::TextArena texts_;
};

}  // namespace terminal
