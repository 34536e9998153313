/*
 * Redraws a block of lines in place on a terminal. Each frame is built as one string that climbs
 * back to the previous frame's top, rewrites every line and erases what lies below. That string is
 * then written and flushed at once.
 */
#include "charts/live_frame.h"

namespace charts {

namespace {

constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr std::string_view kShowCursor = "\x1b[?25h";
constexpr std::string_view kClearLineEnd = "\x1b[K";
constexpr std::string_view kClearBelow = "\x1b[J";

}  // namespace

LiveFrame::~LiveFrame() {
  if (!active_) return;
  out_ << kShowCursor;
  out_.flush();
}

std::string LiveFrame::moveToTop() const {
  // With no frame on screen there is nothing to climb over, so a carriage return alone keeps the
  // cursor's row.
  if (height_ == 0) return "\r";
  return "\r\x1b[" + std::to_string(height_) + "A";
}

void LiveFrame::show(const std::vector<std::string>& lines) {
  std::string frame;
  if (!active_) frame += kHideCursor;
  frame += moveToTop();
  for (const std::string& line : lines) {
    frame += line;
    frame += kClearLineEnd;
    frame += '\n';
  }
  frame += kClearBelow;
  out_ << frame;
  out_.flush();
  // Each line ends in a line break, so the cursor rests just under the frame. Climbing this many
  // lines reaches its top: 3 lines give "\r\x1b[3A".
  height_ = lines.size();
  active_ = true;
}

void LiveFrame::clear() {
  if (!active_) return;
  out_ << moveToTop() + std::string(kClearBelow) + std::string(kShowCursor);
  out_.flush();
  height_ = 0;
  active_ = false;
}

}  // namespace charts
