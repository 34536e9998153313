/*
 * Draws chart points and lines into a grid of terminal cells and turns each row into text. plot()
 * maps a dot to its cell and records the bits and the last style drawn there. line() steps through
 * the dots of a segment and, with braille marks, skips dots by the style's dash pattern using the
 * shared stroke_ counter. renderRow() reads the two per-cell arrays back, emitting braille
 * characters or glyphs and wrapping each run of one style in a single colour sequence.
 */
#include "charts/canvas.h"

#include <algorithm>
#include <cstdlib>

namespace charts {

namespace {

constexpr char kGlyphs[] = {'*', '+', 'o', 'x', '#', '@', '%', '='};
constexpr const char* kSgr[] = {"34", "33", "32", "31", "35", "36"};
// Dash patterns of braille lines, a dot a bit from the lowest: solid,
// dotted, dashed, dash-dot, sparse, long dashes, dash-dot-dot, doubled.
constexpr std::uint8_t kDashes[] = {0xFF, 0x55, 0x0F, 0x17,
                                    0x11, 0x3F, 0x57, 0x1B};

// Braille bit of the dot at (column, row) within its cell.
constexpr std::uint8_t kBrailleBits[4][2] = {
    {0x01, 0x08}, {0x02, 0x10}, {0x04, 0x20}, {0x40, 0x80}};

// Every value from U+2800 to U+28FF needs three UTF-8 bytes, so the first byte is always 0xE2.
void appendBraille(std::string& out, std::uint8_t bits) {
  // U+2800 + bits, as three UTF-8 bytes.
  unsigned code = 0x2800u + bits;
  out += static_cast<char>(0xE0 | (code >> 12));
  out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
  out += static_cast<char>(0x80 | (code & 0x3F));
}

// Negative styles count as style 0, and larger ones wrap: with 8 glyphs, style 9 gives index 1,
// '+'.
std::size_t styleIndex(int style, std::size_t count) {
  return static_cast<std::size_t>(style < 0 ? 0 : style) % count;
}

// Bit `step % 8` of the pattern decides the dot; 0x0F draws steps 0 to 3 and skips steps 4 to 7.
bool dashOn(int style, unsigned step) {
  return (kDashes[styleIndex(style, std::size(kDashes))] >> (step % 8)) & 1;
}

}  // namespace

std::string strokeSample(int style) {
  std::string out;
  // Eight dots across the middle row of four cells.
  for (unsigned cell = 0; cell < 4; ++cell) {
    std::uint8_t bits = 0;
    if (dashOn(style, cell * 2)) bits |= kBrailleBits[1][0];
    if (dashOn(style, cell * 2 + 1)) bits |= kBrailleBits[1][1];
    appendBraille(out, bits);
  }
  return out;
}

char styleGlyph(int style) {
  return kGlyphs[styleIndex(style, std::size(kGlyphs))];
}

const char* styleSgr(int style) {
  return kSgr[styleIndex(style, std::size(kSgr))];
}

std::string paint(const std::string& text, int style, bool colors) {
  if (!colors) return text;
  return std::string("\x1b[") + styleSgr(style) + "m" + text + "\x1b[0m";
}

// Sizes below one are raised to one, so the cell arithmetic below never divides an empty grid.
Canvas::Canvas(int columns, int rows, Marks marks)
    : columns_(std::max(columns, 1)),
      rows_(std::max(rows, 1)),
      marks_(marks),
      dots_(static_cast<std::size_t>(columns_) * rows_, 0),
      style_(dots_.size(), -1) {}

void Canvas::plot(int x, int y, int style) {
  if (x < 0 || y < 0 || x >= dotColumns() || y >= dotRows()) return;
  int column = x / dotsAcross();
  int row = y / dotsDown();
  std::size_t cell = static_cast<std::size_t>(row) * columns_ + column;
  if (marks_ == Marks::Braille) {
    dots_[cell] |= kBrailleBits[y % 4][x % 2];
  } else {
    dots_[cell] = 1;
  }
  style_[cell] = static_cast<std::int16_t>(style);
}

void Canvas::line(int x0, int y0, int x1, int y1, int style) {
  int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
  int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
  int error = dx + dy;
  bool dashed = marks_ == Marks::Braille;
  while (true) {
    // The counter advances even for skipped dots, so gaps keep their length. The end dot shared
    // with the next line is counted again.
    if (!dashed || dashOn(style, stroke_)) plot(x0, y0, style);
    ++stroke_;
    if (x0 == x1 && y0 == y1) return;
    int twice = 2 * error;
    if (twice >= dy) {
      error += dy;
      x0 += sx;
    }
    if (twice <= dx) {
      error += dx;
      y0 += sy;
    }
  }
}

std::string Canvas::renderRow(int row, bool colors) const {
  std::string out;
  int open = -1;  // the style whose colour is on
  std::size_t first = static_cast<std::size_t>(row) * columns_;
  for (int column = 0; column < columns_; ++column) {
    std::size_t cell = first + column;
    // A cell with no dots counts as unstyled, whatever style_ holds.
    int style = dots_[cell] ? style_[cell] : -1;
    if (colors && style != open) {
      // The colour is reset before a blank too, so spaces are never coloured.
      if (open >= 0) out += "\x1b[0m";
      if (style >= 0) out += std::string("\x1b[") + styleSgr(style) + "m";
      open = style;
    }
    if (style < 0) {
      out += ' ';
    } else if (marks_ == Marks::Braille) {
      appendBraille(out, dots_[cell]);
    } else {
      out += styleGlyph(style);
    }
  }
  if (open >= 0) out += "\x1b[0m";
  return out;
}

}  // namespace charts
