#include "terminal/table.h"

#include <algorithm>

#include "terminal/width.h"

namespace terminal {

namespace {

// Where printed text goes out in pieces of about this size.
constexpr std::size_t kPrintChunk = 64 * 1024;

}  // namespace

// Cells and headers often come from the service: their control characters
// are escaped (the program's own colours kept) before anything is measured,
// so the widths are those of what is printed.
Table::Table(OutputStream& out, const Colors& colors,
             std::vector<std::string> headers)
    : out_(out),
      colors_(colors),
      headers_(std::move(headers)),
      widths_(headers_.size(), 0) {
  for (auto& header : headers_)
    header = visibleKeepingColors(header, colors_.on());
}

void Table::add(const std::vector<std::string>& cells) {
  std::vector<std::string_view> views(cells.begin(), cells.end());
  add(std::span<const std::string_view>(views));
}

void Table::addPiece(std::string_view shown, std::size_t width) {
  const std::size_t column = pieces_.size() - lineEnds_.back();
  if (column < widths_.size()) {
    widths_[column] = std::max(widths_[column], width);
  }
  pieces_.push_back({texts_.keep(shown), width});
}

void Table::add(std::span<const std::string_view> cells) {
  lineEnds_.push_back(pieces_.size());  // where the row starts, for now
  if (std::all_of(cells.begin(), cells.end(), printableAscii)) {
    for (std::string_view cell : cells) addPiece(cell, cell.size());
    lineEnds_.back() = pieces_.size();
    return;
  }
  std::vector<std::vector<std::string>> lines(cells.size());
  std::size_t height = 1;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const std::string_view cell = cells[i];
    std::size_t start = 0;
    while (true) {
      std::size_t end = cell.find('\n', start);
      lines[i].push_back(visibleKeepingColors(
          cell.substr(start, end == std::string_view::npos ? end : end - start),
          colors_.on()));
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
    height = std::max(height, lines[i].size());
  }
  for (std::size_t j = 0; j < height; ++j) {
    if (j > 0) lineEnds_.push_back(pieces_.size());
    for (std::size_t i = 0; i < cells.size(); ++i) {
      const std::string_view shown =
          j < lines[i].size() ? std::string_view(lines[i][j]) : "";
      addPiece(shown, displayWidth(shown));
    }
    lineEnds_.back() = pieces_.size();
  }
}

void Table::appendCell(std::string& line, std::string_view text,
                       std::size_t width, std::size_t column) const {
  line += text;
  if (column + 1 < widths_.size() && widths_[column] > width) {
    line.append(widths_[column] - width, ' ');
  }
  line += "   ";
}

void Table::print() {
  for (std::size_t i = 0; i < headers_.size(); ++i) {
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
  std::size_t at = 0;
  for (std::size_t end : lineEnds_) {
    for (std::size_t i = 0; at < end; ++i, ++at) {
      const Piece& piece = pieces_[at];
      if (i == 0) {
        const std::string shown = colors_.tableContentHeader(piece.text);
        appendCell(text, shown, displayWidth(shown), i);
      } else {
        appendCell(text, piece.text, piece.width, i);
      }
    }
    text += '\n';
    if (text.size() >= kPrintChunk) {
      out_ << text;
      text.clear();
    }
  }
  pieces_ = {};
  lineEnds_ = {};
  texts_ = util::TextArena();
  out_ << text;
  out_.flush();
}

}  // namespace terminal
