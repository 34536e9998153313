// A progress bar for long transfers, drawn on standard error only when that
// is a terminal, so nothing of it reaches files or pipes.
#pragma once

#include <chrono>

#include "terminal/output_stream.h"
#include "transport/http.h"

namespace service {

class TransferProgress {
 public:
  using Clock = std::chrono::steady_clock;

  // `enabled` is whether standard error is a terminal.
  TransferProgress(terminal::OutputStream& err, bool enabled);
  ~TransferProgress();
  TransferProgress(const TransferProgress&) = delete;
  TransferProgress& operator=(const TransferProgress&) = delete;

  // The callback to hand to a transfer; nullptr when disabled.
  transport::ProgressFn callback();

  // Renders one line for the given state (exposed for tests).
  static std::string line(unsigned long long done, unsigned long long total,
                          double seconds);

 private:
  void update(const transport::Progress& progress);

  terminal::OutputStream& err_;
  bool enabled_;
  bool drawn_ = false;
  Clock::time_point start_ = Clock::now();
  Clock::time_point lastDraw_{};
};

}  // namespace service
