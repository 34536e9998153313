// Temporary files that an interrupting signal must not leave behind.
//
// While a file is being written under a temporary name, that name is
// registered here. SIGINT, SIGTERM or SIGHUP then removes every registered
// file, restores the signal's default action and raises the signal again, so
// the process still ends as that signal ends it (a shell sees 128 + N). The
// handler is installed at the first registration, for each of the three
// signals that is not ignored (a process started with `nohup` keeps ignoring
// SIGHUP); a process that never writes a file keeps the default actions.
//
// The handler only reads fixed buffers and calls unlink, sigaction,
// pthread_sigmask and raise, all safe in a signal handler.
#pragma once

#include <signal.h>

namespace util {

// Blocks the three signals in the calling thread for its lifetime, so that
// creating (or renaming, or removing) a temporary file and registering (or
// releasing) its name happen as one step for the handler. A signal that
// arrives meanwhile is handled when the block ends.
class InterruptBlock {
 public:
  InterruptBlock();
  ~InterruptBlock();
  InterruptBlock(const InterruptBlock&) = delete;
  InterruptBlock& operator=(const InterruptBlock&) = delete;

 private:
  sigset_t saved_;
};

// Registers `path` for removal on an interrupting signal. Returns the slot to
// release, or -1 when the path is too long to hold or every slot is in use
// (the file is then written all the same, without that protection).
int registerTemporaryFile(const char* path);

// Forgets the file of `slot` (after it was renamed or removed). -1 is a no-op.
void releaseTemporaryFile(int slot);

}  // namespace util
