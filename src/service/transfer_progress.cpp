/*
 * Draws a one-line progress display for a transfer on an output stream. callback() returns a
 * lambda bound to this object, so the object must outlive the transfer holding it. The lambda
 * forwards to update(), which skips short transfers and limits how often it redraws before
 * rendering through line(). The destructor erases the line when anything was drawn.
 */
#include "service/transfer_progress.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace service {

namespace {

// Transfers shorter than this show nothing.
constexpr auto kQuietTime = std::chrono::seconds(1);
// The least time between two redraws.
constexpr auto kRedrawEvery = std::chrono::milliseconds(200);
constexpr int kBarWidth = 24;

// Divides by 1024 while the value reaches it, up to TiB. For example, 1536 gives "1.5 KiB" and
// 1000 gives "1000 B".
std::string bytes(double n) {
  const char* units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  int unit = 0;
  while (n >= 1024 && unit < 4) {
    n /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", n,
                units[unit]);
  return text;
}

std::string clock(double seconds) {
  // Rounds to the nearest second: 125.6 becomes 126, shown as "2:06".
  long s = static_cast<long>(seconds + 0.5);
  char text[32];
  std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  return text;
}

}  // namespace

TransferProgress::TransferProgress(terminal::OutputStream& err, bool enabled)
    : err_(err), enabled_(enabled) {}

TransferProgress::~TransferProgress() {
  if (drawn_) {
    // A carriage return goes back to the line start and ESC[K clears the rest of the line, so no
    // bar is left behind.
    err_ << "\r\x1b[K";
    err_.flush();
  }
}

transport::ProgressFn TransferProgress::callback() {
  if (!enabled_) return nullptr;
  return [this](const transport::Progress& progress) { update(progress); };
}

std::string TransferProgress::line(unsigned long long done,
                                   unsigned long long total, double seconds) {
  // With no time elapsed the rate is 0, which avoids a division by zero and leaves out the speed.
  double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
  std::string text = bytes(static_cast<double>(done));
  if (total > 0) {
    double fraction = static_cast<double>(done) / static_cast<double>(total);
    // Capped so that done beyond total cannot overfill the bar.
    if (fraction > 1) fraction = 1;
    // For example, done 512 and total 2048 give a fraction of 0.25, so 6 of the 24 marks are
    // filled.
    int filled = static_cast<int>(fraction * kBarWidth);
    const std::string bar =
        std::string(filled, '#') + std::string(kBarWidth - filled, '-');
    text = "[" + bar + "] " + text + " / " + bytes(static_cast<double>(total));
    if (rate > 0) {
      text += "  " + bytes(rate) + "/s  " +
              clock(static_cast<double>(total - std::min(done, total)) / rate) +
              " left";
    }
  } else if (rate > 0) {
    text += "  " + bytes(rate) + "/s";
  }
  return text;
}

void TransferProgress::update(const transport::Progress& progress) {
  auto now = Clock::now();
  // lastDraw_ starts at the clock's epoch, so the first call after the quiet second draws.
  if (now - start_ < kQuietTime || now - lastDraw_ < kRedrawEvery) return;
  lastDraw_ = now;
  // A non-zero upload total marks an upload; otherwise the download counters are shown.
  bool upload = progress.upTotal > 0;
  auto done = upload ? progress.upDone : progress.downDone;
  auto total = upload ? progress.upTotal : progress.downTotal;
  double seconds = std::chrono::duration<double>(now - start_).count();
  err_ << "\r\x1b[K" << line(done, total, seconds);
  err_.flush();
  drawn_ = true;
}

}  // namespace service
