// The time limit on setting up a connection (ML_CONNECT_TIMEOUT), and what
// is left of it while a stream's set-up goes step by step.
#pragma once

#include <chrono>
#include <string>

namespace transport::module {

// ML_CONNECT_TIMEOUT as the module takes it; a value the plugin refuses
// (it stops the command before any request) counts as unset.
std::chrono::milliseconds connectLimit();

// "30 s": the limit in messages, in whole seconds.
std::string limitText(std::chrono::milliseconds limit);

// What is left of the limit as the steps of a set-up spend it. Only the
// steps count: a connection opened ahead and left waiting for its
// handshake spends nothing while it waits.
class ConnectBudget {
 public:
  using Clock = std::chrono::steady_clock;

  explicit ConnectBudget(std::chrono::milliseconds limit)
      : limit_(limit), left_(limit) {}

  std::chrono::milliseconds limit() const { return limit_; }
  // What the next step may take; zero once it is spent.
  std::chrono::milliseconds left() const { return left_; }
  bool spent() const { return left_.count() <= 0; }
  // A step that took `elapsed`.
  void spend(Clock::duration elapsed) {
    auto taken = std::chrono::ceil<std::chrono::milliseconds>(elapsed);
    left_ = taken >= left_ ? std::chrono::milliseconds(0) : left_ - taken;
  }

 private:
  std::chrono::milliseconds limit_;
  std::chrono::milliseconds left_;
};

}  // namespace transport::module
