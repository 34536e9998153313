/*
 * Lays each row out as pieces, each holding a line's text and its display width, with the index
 * where each printed line ends. widths_ keeps each column's widest piece across headers, added
 * rows and rows given on demand. Added rows are copied into texts_ and printed, then dropped, at
 * the next print. printMeasured() builds the text and sends it out in pieces of about 64 KiB.
 */
#include "terminal/table.h"

#include <algorithm>

#include "terminal/width.h"

namespace terminal {

namespace {

// Where printed text goes out in pieces of about this size.
constexpr std::size_t kPrintChunk = 64 * 1024;

}  // namespace

void Table::Layout::clear() {
  pieces.clear();
  lineEnds.clear();
  escaped.clear();
}

// Cells and headers often come from the service: their control characters
// are escaped (the program's own colours kept) before anything is measured,
// so the widths are those of what is printed.
Table::Table(OutputStream& out, const Colors& colors,
             std::vector<std::string> headers)
    : out_(out),
      colors_(colors),
      headers_(std::move(headers)),
      widths_(headers_.size(), 0) {
  // Headers are escaped once, so later measuring and printing use the escaped text.
  for (auto& header : headers_)
    header = visibleKeepingColors(header, colors_.on());
}

// The lines of a row, appended to `row`: plain text as it is, anything else
// split at its line breaks and escaped.
void Table::layOut(std::span<const std::string_view> cells, Layout& row) const {
  // When every cell is printable ASCII, the row is one line, each width is the byte count, and the
  // pieces point at the caller's texts.
  if (std::all_of(cells.begin(), cells.end(), printableAscii)) {
    for (std::string_view cell : cells)
      row.pieces.push_back({cell, cell.size()});
    row.lineEnds.push_back(row.pieces.size());
    return;
  }
  std::vector<std::vector<std::string_view>> lines(cells.size());
  std::size_t height = 1;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const std::string_view cell = cells[i];
    std::size_t from = 0;
    while (true) {
      std::size_t end = cell.find('\n', from);
      // A deque keeps references to earlier elements valid when emplace_back adds more, so earlier
      // pieces still point at their texts.
      lines[i].push_back(row.escaped.emplace_back(visibleKeepingColors(
          cell.substr(from, end == std::string_view::npos ? end : end - from),
          colors_.on())));
      if (end == std::string_view::npos) break;
      from = end + 1;
    }
    height = std::max(height, lines[i].size());
  }
  for (std::size_t j = 0; j < height; ++j) {
    for (std::size_t i = 0; i < cells.size(); ++i) {
      // Shorter cells get empty pieces, so each printed line has one piece per cell.
      const std::string_view shown = j < lines[i].size() ? lines[i][j] : "";
      row.pieces.push_back({shown, displayWidth(shown)});
    }
    row.lineEnds.push_back(row.pieces.size());
  }
}

void Table::measure(const Layout& row) {
  std::size_t at = 0;
  for (std::size_t end : row.lineEnds) {
    for (std::size_t column = 0; at < end; ++column, ++at) {
      // Cells beyond the headers widen no column.
      if (column < widths_.size()) {
        widths_[column] = std::max(widths_[column], row.pieces[at].width);
      }
    }
  }
}

void Table::add(const std::vector<std::string>& cells) {
  std::vector<std::string_view> views(cells.begin(), cells.end());
  add(std::span<const std::string_view>(views));
}

void Table::add(std::span<const std::string_view> cells) {
  Layout row;
  layOut(cells, row);
  measure(row);
  // The row's line ends count from 0, so they are shifted by the pieces already added.
  const std::size_t before = added_.pieces.size();
  for (const Piece& piece : row.pieces) {
    // Pieces may point into row.escaped or the caller's cells, which do not outlive this call, so
    // their texts are copied into texts_.
    added_.pieces.push_back({texts_.keep(piece.text), piece.width});
  }
  for (std::size_t end : row.lineEnds) added_.lineEnds.push_back(before + end);
}

void Table::appendCell(std::string& line, std::string_view text,
                       std::size_t width, std::size_t column) const {
  line += text;
  // The last column is not padded, but every cell is followed by three blanks.
  if (column + 1 < widths_.size() && widths_[column] > width) {
    line.append(widths_[column] - width, ' ');
  }
  line += "   ";
}

void Table::appendLines(std::string& text, const Layout& row) const {
  std::size_t at = 0;
  for (std::size_t end : row.lineEnds) {
    for (std::size_t column = 0; at < end; ++column, ++at) {
      const Piece& piece = row.pieces[at];
      if (column == 0) {
        // The first column is coloured, and its width is measured on the coloured text.
        const std::string shown = colors_.tableContentHeader(piece.text);
        appendCell(text, shown, displayWidth(shown), column);
      } else {
        appendCell(text, piece.text, piece.width, column);
      }
    }
    text += '\n';
  }
}

void Table::write(std::string& text, bool last) {
  // Text is held until it reaches kPrintChunk or the end, so a long table goes out in several
  // writes.
  if (last || text.size() >= kPrintChunk) {
    out_ << text;
    text.clear();
  }
}

void Table::print() { printMeasured(0, nullptr); }

std::size_t Table::widthOf(std::string_view cell) const {
  // The same ASCII shortcut as layOut(), without building a layout.
  if (printableAscii(cell)) return cell.size();
  Layout shown;
  layOut(std::span<const std::string_view>(&cell, 1), shown);
  std::size_t width = 0;
  for (const Piece& piece : shown.pieces) width = std::max(width, piece.width);
  return width;
}

void Table::print(std::size_t count, const RowAt& rowAt,
                  std::span<const std::size_t> widths) {
  // Widths for columns beyond the headers are ignored.
  for (std::size_t i = 0; i < widths.size() && i < widths_.size(); ++i) {
    widths_[i] = std::max(widths_[i], widths[i]);
  }
  printMeasured(count, rowAt);
}

void Table::print(std::size_t count, const RowAt& rowAt) {
  Layout row;
  // The first pass only measures; the same Layout is cleared and reused for each row.
  for (std::size_t i = 0; i < count; ++i) {
    row.clear();
    layOut(rowAt(i), row);
    measure(row);
  }
  printMeasured(count, rowAt);
}

void Table::printMeasured(std::size_t count, const RowAt& rowAt) {
  Layout row;
  for (std::size_t i = 0; i < headers_.size(); ++i) {
    // Headers widen their columns at every print, even after the header line was printed.
    widths_[i] = std::max(widths_[i], displayWidth(headers_[i]));
  }
  std::string text;
  if (!headerPrinted_) {
    for (std::size_t i = 0; i < headers_.size(); ++i) {
      const std::string header = colors_.header(headers_[i]);
      appendCell(text, header, displayWidth(header), i);
    }
    text += '\n';
    headerPrinted_ = true;
  }
  appendLines(text, added_);
  // The added rows were copied into text just above, so their pieces and the arena holding their
  // texts can be dropped.
  added_ = Layout{};
  texts_ = util::TextArena();
  for (std::size_t i = 0; i < count; ++i) {
    // Writing before each row keeps the held text near kPrintChunk.
    write(text, false);
    row.clear();
    layOut(rowAt(i), row);
    appendLines(text, row);
  }
  write(text, true);
  // The flush makes each print visible even on a buffered stream.
  out_.flush();
}

}  // namespace terminal
