// Column-aligned tables. Cells may hold several lines; every printed line
// ends in three blanks, and widths ignore colour sequences.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "terminal/colors.h"
#include "terminal/output_stream.h"

namespace terminal {

class Table {
 public:
  Table(OutputStream& out, const Colors& colors,
        std::vector<std::string> headers);

  // One logical row, one text per header. A cell holding line breaks spreads
  // over as many printed lines as its tallest cell has.
  void add(const std::vector<std::string>& cells);

  // Prints the header (the first time) and the rows added since the last
  // print.
  void print();

 private:
  void appendCell(std::string& line, const std::string& text,
                  std::size_t column) const;

  OutputStream& out_;
  const Colors& colors_;
  std::vector<std::string> headers_;
  bool headerPrinted_ = false;
  std::vector<std::size_t> widths_;
  std::vector<std::vector<std::string>> rows_;
};

}  // namespace terminal
