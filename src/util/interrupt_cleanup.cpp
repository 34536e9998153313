#include "util/interrupt_cleanup.h"

#include <limits.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <iterator>

namespace util {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

enum SlotState : int { kFree = 0, kFilling = 1, kArmed = 2 };

// A few files at most are written at once (a download and the metadata file
// before it), so a handful of fixed slots are enough.
struct Slot {
  std::atomic<int> state{kFree};
  char path[PATH_MAX];
};
// Constant-initialised: zeroed by the loader, so the slots' pages are not
// touched before a file is registered.
constinit Slot gSlots[8]{};
static_assert(std::atomic<int>::is_always_lock_free,
              "the handler reads the slot states");

extern "C" void removeTemporaryFilesAndRaise(int sig) {
  for (Slot& slot : gSlots) {
    if (slot.state.load() == kArmed) ::unlink(slot.path);
  }
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(sig, &fallback, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(sig);
}

void installHandlers() {
  for (int sig : kSignals) {
    struct sigaction current {};
    if (::sigaction(sig, nullptr, &current) != 0) continue;
    // An ignored signal stays ignored; a handler someone else set stays.
    if ((current.sa_flags & SA_SIGINFO) || current.sa_handler != SIG_DFL) {
      continue;
    }
    struct sigaction action {};
    action.sa_handler = removeTemporaryFilesAndRaise;
    sigemptyset(&action.sa_mask);
    for (int other : kSignals) sigaddset(&action.sa_mask, other);
    action.sa_flags = SA_RESTART;
    ::sigaction(sig, &action, nullptr);
  }
}

}  // namespace

InterruptBlock::InterruptBlock() {
  sigset_t block;
  sigemptyset(&block);
  for (int sig : kSignals) sigaddset(&block, sig);
  ::pthread_sigmask(SIG_BLOCK, &block, &saved_);
}

InterruptBlock::~InterruptBlock() {
  ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
}

int registerTemporaryFile(const char* path) {
  static std::atomic<bool> installed{false};
  if (!installed.exchange(true)) installHandlers();
  std::size_t length = std::strlen(path);
  if (length >= PATH_MAX) return -1;
  for (int i = 0; i < static_cast<int>(std::size(gSlots)); ++i) {
    int expected = kFree;
    if (!gSlots[i].state.compare_exchange_strong(expected, kFilling)) continue;
    std::memcpy(gSlots[i].path, path, length + 1);
    gSlots[i].state.store(kArmed);
    return i;
  }
  return -1;
}

void releaseTemporaryFile(int slot) {
  if (slot < 0 || slot >= static_cast<int>(std::size(gSlots))) return;
  gSlots[slot].state.store(kFree);
}

}  // namespace util
