// Ending the process at once on the interrupt key, with a last word.
//
// While an InterruptExit lives, SIGINT writes its two texts (the first to
// standard output, the second to standard error) and ends the process with
// its exit status, without unwinding: what the process was doing is left as
// it is. Whatever was buffered must have been flushed before the signal can
// come. The previous action is restored when it ends. A SIGINT that is
// ignored (a background job, `nohup`) stays ignored. One lives at a time.
//
// The handler calls only write and _exit, both safe in a signal handler.
#pragma once

#include <signal.h>

#include <string_view>

namespace util {

class InterruptExit {
 public:
  InterruptExit(std::string_view outText, std::string_view errText, int status);
  ~InterruptExit();
  InterruptExit(const InterruptExit&) = delete;
  InterruptExit& operator=(const InterruptExit&) = delete;

  // Replaces the text written to standard output (an erased progress line
  // today, nothing tomorrow). Signals are blocked while it changes.
  void setOutText(std::string_view outText);

 private:
  struct sigaction previous_ {};
  bool installed_ = false;
};

}  // namespace util
