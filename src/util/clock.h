// Time behind an interface, so waits can be run instantly in tests.
#pragma once

#include <chrono>

namespace util {

class Clock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  virtual ~Clock() = default;
  virtual time_point now() const = 0;
  // Blocks until `when` (returns at once when it has passed).
  virtual void sleepUntil(time_point when) = 0;
};

class SteadyClock : public Clock {
 public:
  time_point now() const override { return std::chrono::steady_clock::now(); }
  void sleepUntil(time_point when) override;
};

}  // namespace util
