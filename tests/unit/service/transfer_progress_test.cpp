/*
 * Checks how a transfer progress line is formatted from bytes done, the total and the elapsed
 * seconds, and that the display stays silent when standard error is not a terminal.
 */
#include "service/transfer_progress.h"

#include <gtest/gtest.h>

#include "terminal/output_stream.h"

namespace {

TEST(TransferProgress, LineShowsBytesRateAndTimeLeft) {
  using service::TransferProgress;
  // Half of 1 GiB fills 12 of the 24 bar cells; 512 MiB over 4 s gives 128.0 MiB/s, and the 512
  // MiB still to come at that rate gives 0:04 left.
  EXPECT_EQ(
      TransferProgress::line(512ull << 20, 1ull << 30, 4.0),
      "[############------------] 512.0 MiB / 1.0 GiB  128.0 MiB/s  0:04 left");
  // With no time elapsed there is no rate, so the line carries neither a rate nor a time left.
  EXPECT_EQ(TransferProgress::line(0, 100, 0.0),
            "[------------------------] 0 B / 100 B");
  // A total of 0 gives no bar and no time left: 3072 B reads as 3.0 KiB, and over 2 s as 1.5
  // KiB/s.
  EXPECT_EQ(TransferProgress::line(3072, 0, 2.0), "3.0 KiB  1.5 KiB/s");
  // A server that sends more than it announced does not overflow the bar.
  EXPECT_EQ(TransferProgress::line(200, 100, 1.0).substr(0, 26),
            "[########################]");
}

TEST(TransferProgress, NothingWhenStandardErrorIsNotATerminal) {
  terminal::StringOutputStream err;
  {
    service::TransferProgress progress(err, false);
    // The callback is empty when not on a terminal, and the inner scope shows that destroying the
    // display writes nothing either.
    EXPECT_FALSE(progress.callback());
  }
  EXPECT_EQ(err.str(), "");
}

}  // namespace
