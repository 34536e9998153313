/*
 * Keeps a last word (two texts and an exit status) in one global record and installs a SIGINT
 * handler that writes it and calls _exit. The constructor fills the record and installs the
 * handler unless SIGINT is ignored, the destructor restores the earlier action, and setOutText
 * replaces the output text. Each change to the record is made with SIGINT blocked in the calling
 * thread, so the handler does not run there on a half-written record.
 */
#include "util/interrupt_exit.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "util/write_all.h"

namespace util {

namespace {

// Fixed buffers, so that the handler reads no memory that may be moving.
struct LastWord {
  char out[512];
  std::size_t outLength;
  char err[1024];
  std::size_t errLength;
  int status;
};
LastWord gLastWord;

void keepLastWordText(std::string_view text, char* buffer, std::size_t size,
                      std::size_t& length) {
  // A text longer than its buffer is cut: a 600-byte output text keeps its first 512 bytes. No
  // terminator is stored, only the length.
  length = std::min(text.size(), size);
  std::memcpy(buffer, text.data(), length);
}

// The signal number is not used, since only SIGINT is routed here.
extern "C" void writeLastWordAndExit(int) {
  writeAll(STDOUT_FILENO, std::string_view(gLastWord.out, gLastWord.outLength));
  writeAll(STDERR_FILENO, std::string_view(gLastWord.err, gLastWord.errLength));
  ::_exit(gLastWord.status);
}

class SigintBlock {
 public:
  SigintBlock() {
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    ::pthread_sigmask(SIG_BLOCK, &block, &saved_);
  }
  ~SigintBlock() { ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

 private:
  sigset_t saved_;
};

}  // namespace

InterruptExit::InterruptExit(std::string_view outText, std::string_view errText,
                             int status) {
  SigintBlock block;
  keepLastWordText(outText, gLastWord.out, sizeof gLastWord.out,
                   gLastWord.outLength);
  keepLastWordText(errText, gLastWord.err, sizeof gLastWord.err,
                   gLastWord.errLength);
  gLastWord.status = status;
  if (::sigaction(SIGINT, nullptr, &previous_) != 0) return;
  // An ignored SIGINT stays ignored and installed_ stays false, so the destructor restores
  // nothing.
  if (!(previous_.sa_flags & SA_SIGINFO) && previous_.sa_handler == SIG_IGN) {
    return;
  }
  struct sigaction action {};
  action.sa_handler = writeLastWordAndExit;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  installed_ = ::sigaction(SIGINT, &action, nullptr) == 0;
}

InterruptExit::~InterruptExit() {
  if (installed_) ::sigaction(SIGINT, &previous_, nullptr);
}

void InterruptExit::setOutText(std::string_view outText) {
  SigintBlock block;
  keepLastWordText(outText, gLastWord.out, sizeof gLastWord.out,
                   gLastWord.outLength);
}

}  // namespace util
