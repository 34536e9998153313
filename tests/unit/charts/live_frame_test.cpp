/*
 * Checks LiveFrame's exact output: each redraw moves up over the previous frame and clears below
 * it, and clear or leaving scope shows the hidden cursor again.
 */
#include "charts/live_frame.h"

#include <gtest/gtest.h>

namespace {

TEST(LiveFrame, RedrawsInPlaceAndRestoresTheCursor) {
  terminal::StringOutputStream out;
  {
    charts::LiveFrame frame(out);
    frame.show({"a", "b"});
    frame.show({"c"});
  }
  EXPECT_EQ(out.str(),
            "\x1b[?25l\ra\x1b[K\nb\x1b[K\n\x1b[J"
            "\r\x1b[2Ac\x1b[K\n\x1b[J"
            "\x1b[?25h");
  out.str("");
  charts::LiveFrame frame(out);
  frame.show({"a"});
  frame.clear();
  EXPECT_EQ(out.str(), "\x1b[?25l\ra\x1b[K\n\x1b[J\r\x1b[1A\x1b[J\x1b[?25h");
}

}  // namespace
