// A block of lines redrawn in place on a terminal: each frame goes over the
// one before in a single write, line by line, with the cursor hidden while
// the frame lives.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "terminal/output_stream.h"

namespace charts {

class LiveFrame {
 public:
  explicit LiveFrame(terminal::OutputStream& out) : out_(out) {}
  // Shows the cursor again; the last frame stays on the screen.
  ~LiveFrame();
  LiveFrame(const LiveFrame&) = delete;
  LiveFrame& operator=(const LiveFrame&) = delete;

  // Draws `lines` over the previous frame (each line ends in a line break;
  // it must fit the screen's height for the next frame to find its top).
  void show(const std::vector<std::string>& lines);
  // Removes the frame from the screen and shows the cursor.
  void clear();
  bool active() const { return active_; }

  // What leaves the terminal as it was when the process ends in the middle
  // of a frame: colours off, the cursor shown.
  static constexpr std::string_view kRestoreText = "\x1b[0m\x1b[?25h";

 private:
  std::string moveToTop() const;

  terminal::OutputStream& out_;
  std::size_t height_ = 0;  // lines of the frame on the screen
  bool active_ = false;
};

}  // namespace charts
