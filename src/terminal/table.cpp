#include "terminal/table.h"

#include <algorithm>

#include "terminal/width.h"

namespace terminal {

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
  std::vector<std::vector<std::string>> lines(cells.size());
  std::size_t height = 1;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const std::string& cell = cells[i];
    std::size_t start = 0;
    while (true) {
      std::size_t end = cell.find('\n', start);
      lines[i].push_back(visibleKeepingColors(
          std::string_view(cell).substr(
              start, end == std::string::npos ? end : end - start),
          colors_.on()));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    height = std::max(height, lines[i].size());
  }
  for (std::size_t j = 0; j < height; ++j) {
    std::vector<std::string> row(cells.size());
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (j < lines[i].size()) row[i] = std::move(lines[i][j]);
    }
    rows_.push_back(std::move(row));
  }
}

void Table::appendCell(std::string& line, const std::string& text,
                       std::size_t column) const {
  line += text;
  if (column + 1 < widths_.size()) {
    std::size_t used = displayWidth(text);
    if (widths_[column] > used) line.append(widths_[column] - used, ' ');
  }
  line += "   ";
}

void Table::print() {
  auto measure = [&](const std::vector<std::string>& row) {
    for (std::size_t i = 0; i < row.size() && i < widths_.size(); ++i) {
      widths_[i] = std::max(widths_[i], displayWidth(row[i]));
    }
  };
  for (const auto& row : rows_) measure(row);
  measure(headers_);

  std::string text;
  if (!headerPrinted_) {
    for (std::size_t i = 0; i < headers_.size(); ++i) {
      appendCell(text, colors_.header(headers_[i]), i);
    }
    text += '\n';
    headerPrinted_ = true;
  }
  for (const auto& row : rows_) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      appendCell(text, i == 0 ? colors_.tableContentHeader(row[i]) : row[i], i);
    }
    text += '\n';
  }
  rows_.clear();
  out_ << text;
  out_.flush();
}

}  // namespace terminal
