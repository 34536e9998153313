// A grid of terminal cells that points and lines are drawn on: braille
// cells of 2 by 4 dots each, or one glyph a cell where series must differ by
// their glyph (no colours, or no Unicode).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace charts {

enum class Marks {
  Braille,  // 2x4 dots a cell, series told apart by colour
  Glyphs,   // one dot a cell, each series its own ASCII glyph
};

class Canvas {
 public:
  Canvas(int columns, int rows, Marks marks);

  // Dots across and down (dot 0, 0 is the top left).
  int dotColumns() const { return columns_ * dotsAcross(); }
  int dotRows() const { return rows_ * dotsDown(); }

  // Sets the dot for the series of `style`; a dot outside is ignored. The
  // series drawn last in a cell gives it its colour (or glyph).
  void plot(int x, int y, int style);
  // The dots of a straight line between two dots, both ends included. With
  // braille marks the line is stroked in its style's dash pattern, which
  // runs on from one line to the next until the next beginStroke().
  void line(int x0, int y0, int x1, int y1, int style);
  void beginStroke() { stroke_ = 0; }

  // Row `row` as text: blanks where nothing is drawn; with `colors`, each
  // run of cells of one style in its colour.
  std::string renderRow(int row, bool colors) const;

 private:
  int dotsAcross() const { return marks_ == Marks::Braille ? 2 : 1; }
  int dotsDown() const { return marks_ == Marks::Braille ? 4 : 1; }

  int columns_;
  int rows_;
  Marks marks_;
  std::vector<std::uint8_t> dots_;   // braille bits, or 1 for a glyph
  std::vector<std::int16_t> style_;  // -1 where nothing is drawn
  unsigned stroke_ = 0;              // dots stepped since beginStroke()
};

// The glyph of a style where marks are glyphs, and its colour as an SGR
// parameter ("34" for blue).
char styleGlyph(int style);
const char* styleSgr(int style);

// A short horizontal line in the style's dash pattern, in braille: the
// legend's mark of a braille series, so that series differ by more than
// their colour.
std::string strokeSample(int style);

// `text` in the style's colour, or unchanged without colours.
std::string paint(const std::string& text, int style, bool colors);

}  // namespace charts
