// Reads that meet a busy or unreachable service are tried again: a GET
// answered 429, 502, 503 or 504, or whose connection fails before any byte
// of the reply's body arrived, is sent again after a wait, up to
// ML_MAX_ATTEMPTS attempts in all (3 when unset). Requests that create,
// change or delete are sent once. A resumable GET whose connection breaks
// off after its body began is taken up where it stopped within the same
// attempts (body_resumption.h). A proxy that does not speak what its
// address says (transport::CauseKind::ProxyMismatch) is not asked again.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "terminal/ui.h"
#include "transport/http.h"
#include "util/clock.h"
#include "util/env.h"

namespace service {

inline constexpr int kDefaultAttempts = 3;
inline constexpr int kMaxAttempts = 100;
// The longest wait between two attempts, whatever Retry-After asks.
inline constexpr std::chrono::seconds kLongestRetryWait{60};

// ML_MAX_ATTEMPTS: the default when unset, nullopt when it is not a whole
// number from 1 to kMaxAttempts.
std::optional<int> attemptsSetting(const util::Environment& env);

// Whether a reply with this status is worth asking for again.
bool retryableStatus(long status);

// The wait before attempt `failed` + 1: the reply's Retry-After when it gave
// one, else a random share (`unit`, in [0, 1)) of 1 s doubled per failed
// attempt; never more than kLongestRetryWait.
std::chrono::milliseconds retryWait(
    int failed, const std::optional<std::chrono::seconds>& retryAfter,
    double unit);

// The retry policy in front of the real HTTP client. Every request of a
// command goes through it.
class RetryingHttp : public transport::HttpClient {
 public:
  // `random` gives numbers in [0, 1) for the jitter.
  RetryingHttp(transport::HttpClient& inner, terminal::Ui& ui,
               const util::Environment& env, util::Clock& clock,
               std::function<double()> random = {});

  transport::HttpResponse send(const transport::HttpRequest& request) override;
  transport::HttpResponse send(const transport::HttpRequest& request,
                               const transport::BodySink& sink,
                               const transport::ProgressFn& progress) override;
  // The first attempt goes on the connection the client opens ahead.
  std::unique_ptr<transport::PreparedRequest> prepare(
      const transport::HttpRequest& request) override;

 private:
  transport::HttpResponse sendAttempts(
      const transport::HttpRequest& request, const transport::BodySink& sink,
      const transport::ProgressFn& progress,
      std::unique_ptr<transport::PreparedRequest> first);
  int attempts();
  // Waits before attempt `failed` + 1; with DEBUG=1 it first prints
  // "ACTION METHOD URL WHY (attempt ...)".
  void wait(const std::string& action, const transport::HttpRequest& request,
            const std::string& why, int failed, int of,
            const std::optional<std::chrono::seconds>& retryAfter);
  void trace(const std::string& line);

  transport::HttpClient& inner_;
  terminal::Ui& ui_;
  const util::Environment& env_;
  util::Clock& clock_;
  std::function<double()> random_;
  std::optional<int> attempts_;
};

}  // namespace service
