/*
 * Wraps an HTTP client so that a GET meeting a busy status or a connection failure is sent again
 * after a wait. The number of attempts is read once from the environment and cached. The plain
 * send, the streaming send and prepared requests all end in sendAttempts, which loops over the
 * attempts. Its gate sink keeps the bodies of replies that will be asked for again away from the
 * caller. For resumable downloads, BodyResumption builds each attempt's request and checks each
 * reply. Each wait goes through the injected clock and random source and is traced with a cleaned
 * address.
 */
#include "service/read_retries.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <random>
#include <string_view>
#include <utility>

#include "service/body_resumption.h"
#include "service/error_report.h"
#include "transport/body_buffer.h"
#include "transport/url.h"
#include "util/stop.h"

namespace service {

namespace {

using std::chrono::milliseconds;

// The address as a trace shows it: without user information, query or
// fragment (which may carry credentials), and without control characters.
std::string traceAddress(std::string_view url) {
  url = url.substr(0, url.find_first_of("?#"));
  std::string out;
  std::size_t scheme = url.find("://");
  if (scheme != std::string_view::npos) {
    std::size_t start = scheme + 3;
    std::size_t end = std::min(url.find('/', start), url.size());
    // The search runs only inside the authority, so an '@' in the path is ignored. The last '@'
    // found ends the user information.
    std::size_t at = url.substr(start, end - start).rfind('@');
    out += url.substr(0, start);
    url = url.substr(at == std::string_view::npos ? start : start + at + 1);
  }
  for (char c : url) {
    auto byte = static_cast<unsigned char>(c);
    // Control characters, newline included, become '?', so a traced address always stays on one
    // line.
    out += byte < 0x20 || byte == 0x7f ? '?' : c;
  }
  return out;
}

// "1.2 s": tenths of a second, rounded up so that a wait is never shown as 0
// when it is not.
std::string secondsText(milliseconds wait) {
  // For example, 1201 ms rounds up to 13 tenths and shows as "1.3 s", and 1 ms shows as "0.1 s".
  // Only exactly 0 ms shows as "0.0 s".
  long long tenths = (wait.count() + 99) / 100;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s";
}

// The failure of a download that cannot be completed, named for the user.
transport::FailureCause cutShort(const transport::HttpRequest& request,
                                 const std::string& problem) {
  transport::FailureCause cause;
  cause.kind = transport::CauseKind::Other;
  cause.address = transport::displayAddress(request.url);
  cause.reason = "the download could not be completed: " + problem;
  return cause;
}

double uniformUnit() {
  // One engine, seeded once per process, serves every RetryingHttp that was built without its own
  // random source.
  static std::mt19937_64 engine{std::random_device{}()};
  return std::uniform_real_distribution<double>(0.0, 1.0)(engine);
}

}  // namespace

std::optional<int> attemptsSetting(const util::Environment& env) {
  std::string text = env.get("ML_MAX_ATTEMPTS");
  if (text.empty()) return kDefaultAttempts;
  int value = 0;
  auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars skips no spaces and rejects a leading '+'. Together with the full-consumption
  // check, this makes " 5", "3x" and an overflowing number invalid, just like "0" or "101".
  if (ec != std::errc() || end != text.data() + text.size() || value < 1 ||
      value > kMaxAttempts) {
    return std::nullopt;
  }
  return value;
}

bool retryableStatus(long status) {
  // The three front-end statuses plus 429. Every other status is final.
  return status == 429 || status == 502 || status == 503 || status == 504;
}

milliseconds retryWait(int failed,
                       const std::optional<std::chrono::seconds>& retryAfter,
                       double unit) {
  const milliseconds longest = kLongestRetryWait;
  if (retryAfter) {
    // A Retry-After of zero or less means the next attempt goes at once.
    if (*retryAfter <= std::chrono::seconds(0)) return milliseconds(0);
    return std::min<milliseconds>(*retryAfter, longest);
  }
  milliseconds ceiling(1000);
  // The ceiling doubles once per earlier failure and stops doubling at the cap, so up to 100
  // attempts cannot overflow it. For example, failed=3 gives a ceiling of 4000 ms, and failed=7
  // gives 64000 ms, which is capped to 60000 ms.
  for (int i = 1; i < failed && ceiling < longest; ++i) ceiling *= 2;
  ceiling = std::min(ceiling, longest);
  // Clamping keeps any random source within 0 to the ceiling. For example, failed=2 and unit 0.5
  // give a wait of 1000 ms.
  unit = std::clamp(unit, 0.0, 1.0);
  return milliseconds(
      static_cast<long long>(static_cast<double>(ceiling.count()) * unit));
}

RetryingHttp::RetryingHttp(transport::HttpClient& inner, terminal::Ui& ui,
                           const util::Environment& env, util::Clock& clock,
                           std::function<double()> random)
    : inner_(inner),
      ui_(ui),
      env_(env),
      clock_(clock),
      random_(random ? std::move(random) : uniformUnit) {}

void RetryingHttp::trace(const std::string& line) {
  // A note: it explains no failure of its own.
  if (debugEnabled(env_)) ui_.errorText(line + "\n", false);
}

int RetryingHttp::attempts() {
  // An invalid setting leaves attempts_ empty, so every later call reads and reports it again.
  if (attempts_) return *attempts_;
  attempts_ = attemptsSetting(env_);
  if (attempts_) return *attempts_;
  ui_.failed("'" + ui_.entityName("ML_MAX_ATTEMPTS") +
             "' must be a whole number from 1 to " +
             std::to_string(kMaxAttempts) + ".");
  throw util::Stop(1, util::kReported);
}

void RetryingHttp::wait(const std::string& action,
                        const transport::HttpRequest& request,
                        const std::string& why, int failed, int of,
                        const std::optional<std::chrono::seconds>& retryAfter) {
  // A fresh jitter is drawn for each wait.
  milliseconds pause = retryWait(failed, retryAfter, random_());
  // The attempt shown is the one about to be made, failed + 1.
  trace(action + " " + request.method + " " + traceAddress(request.url) + why +
        " (attempt " + std::to_string(failed + 1) + " of " +
        std::to_string(of) + ", waiting " + secondsText(pause) + ")");
  clock_.sleepUntil(clock_.now() + pause);
}

transport::HttpResponse RetryingHttp::send(
    const transport::HttpRequest& request) {
  int of = attempts();
  // Non-GET requests, and GETs when only one attempt is allowed, need no buffering and go straight
  // to the inner client.
  if (request.method != "GET" || of == 1) return inner_.send(request);
  // Through the sink, to know whether any of the body arrived.
  std::string body;
  // The body is filled only from chunks the gate lets through, so the body of a discarded reply
  // never mixes into the one returned.
  transport::HttpResponse reply = send(
      request,
      [&body](long, std::string_view chunk) {
        body.append(chunk);
        return true;
      },
      [&body](const transport::Progress& done) {
        // The buffer is reserved for the total size the transfer announces.
        transport::reserveForBody(body, done.downTotal);
      });
  reply.body = std::move(body);
  return reply;
}

transport::HttpResponse RetryingHttp::send(
    const transport::HttpRequest& request, const transport::BodySink& sink,
    const transport::ProgressFn& progress) {
  return sendAttempts(request, sink, progress, nullptr);
}

namespace {

// The first attempt travels on the connection opened ahead; any other on
// whichever the client gives.
class RetryingPreparedRequest : public transport::PreparedRequest {
 public:
  using Attempts = std::function<transport::HttpResponse(
      const transport::BodySink&, const transport::ProgressFn&,
      std::unique_ptr<transport::PreparedRequest>)>;
  // send() gives first_ away. A second send on the same object therefore runs with a null
  // connection and uses the inner client.
  RetryingPreparedRequest(std::unique_ptr<transport::PreparedRequest> first,
                          Attempts attempts)
      : first_(std::move(first)), attempts_(std::move(attempts)) {}

  transport::HttpResponse send(const transport::BodySink& sink,
                               const transport::ProgressFn& progress) override {
    return attempts_(sink, progress, std::move(first_));
  }

 private:
  std::unique_ptr<transport::PreparedRequest> first_;
  Attempts attempts_;
};

}  // namespace

std::unique_ptr<transport::PreparedRequest> RetryingHttp::prepare(
    const transport::HttpRequest& request) {
  // The callback captures `this` and a copy of the request, so a prepared request must not outlive
  // this RetryingHttp.
  return std::make_unique<RetryingPreparedRequest>(
      inner_.prepare(request),
      [this, request](const transport::BodySink& sink,
                      const transport::ProgressFn& progress,
                      std::unique_ptr<transport::PreparedRequest> first) {
        return sendAttempts(request, sink, progress, std::move(first));
      });
}

transport::HttpResponse RetryingHttp::sendAttempts(
    const transport::HttpRequest& request, const transport::BodySink& sink,
    const transport::ProgressFn& progress,
    std::unique_ptr<transport::PreparedRequest> first) {
  int of = attempts();
  // A resumable GET still enters the loop when only one attempt is allowed, so its reply is still
  // checked by BodyResumption.
  if (request.method != "GET" || (of == 1 && !request.resumable)) {
    return first ? first->send(sink, progress)
                 : inner_.send(request, sink, progress);
  }
  std::optional<BodyResumption> resumption;
  if (request.resumable) {
    // A resumed request is built anew for each attempt.
    first.reset();
    resumption.emplace(request, sink, progress, [&](const std::string& why) {
      trace("Restarting GET " + traceAddress(request.url) +
            " from byte 0: " + why);
    });
  }
  for (int attempt = 1;; ++attempt) {
    // On the last attempt the gate passes every reply, even one with a retryable status, to the
    // caller.
    bool last = attempt == of;
    bool delivered = false;
    transport::HttpRequest resumed;
    // Each attempt's request, including any byte range, comes from BodyResumption.
    if (resumption) resumed = resumption->nextRequest();
    const transport::HttpRequest& sent = resumption ? resumed : request;
    // The body of a reply that will be asked for again is dropped; anything
    // else goes to the caller as it arrives.
    transport::BodySink gate = [&](long status, std::string_view chunk) {
      // Returning true lets the transfer of a reply that will be asked for again finish while its
      // bytes are thrown away.
      if (!last && retryableStatus(status)) return true;
      // Once any byte reaches the caller, a plain retry would repeat data, so the catch below
      // stops retrying.
      delivered = true;
      return resumption ? resumption->take(status, chunk) : sink(status, chunk);
    };
    transport::ProgressFn shown;
    if (progress) {
      shown = [&](const transport::Progress& done) {
        // Progress stays hidden while a reply might still be discarded.
        if (!last && !delivered) return;
        if (resumption) {
          resumption->show(done);
        } else {
          progress(done);
        }
      };
    }
    transport::HttpResponse reply;
    try {
      // std::exchange empties `first`, so the connection opened ahead serves only the first
      // attempt.
      reply = first ? std::exchange(first, nullptr)->send(gate, shown)
                    : inner_.send(sent, gate, shown);
    } catch (const transport::TransportError& e) {
      // BodyResumption found the body unusable. The download restarts from byte 0 unless this is
      // the last attempt or resumption cannot continue.
      if (resumption && !resumption->problem().empty()) {
        if (last || !resumption->canContinue()) {
          throw transport::TransportError(
              resumption->problem(), cutShort(request, resumption->problem()));
        }
        wait("Restarting", request, " from byte 0: " + resumption->problem(),
             attempt, of, std::nullopt);
        continue;
      }
      bool resumes = delivered && resumption && resumption->began();
      // Rethrows on the last attempt, or when bytes were delivered and the transfer cannot be
      // resumed.
      if (last || (delivered && !(resumes && resumption->canContinue()))) throw;
      // A proxy that speaks something else than its address says answers
      // every attempt the same way.
      if (e.cause().kind == transport::CauseKind::ProxyMismatch) throw;
      std::string cause =
          std::string("a connection failure (") + e.what() + ")";
      if (resumes) {
        wait("Resuming", request,
             " from byte " + std::to_string(resumption->reached()) + " after " +
                 cause,
             attempt, of, std::nullopt);
      } else {
        wait("Retrying", request, " after " + cause, attempt, of, std::nullopt);
      }
      continue;
    }
    // The wait honours the reply's Retry-After.
    if (!last && !delivered && retryableStatus(reply.status)) {
      wait("Retrying", request, " after " + std::to_string(reply.status),
           attempt, of, reply.retryAfter);
      continue;
    }
    if (resumption) {
      // check() looks at a finished reply. A problem it reports is handled like a resumption
      // problem: restart, or fail on the last attempt.
      if (auto problem = resumption->check(reply)) {
        if (last || !resumption->canContinue()) {
          throw transport::TransportError(*problem,
                                          cutShort(request, *problem));
        }
        wait("Restarting", request, " from byte 0: " + *problem, attempt, of,
             std::nullopt);
        continue;
      }
    }
    // This can be a retryable status on the last attempt. The caller then sees that reply as it
    // came.
    return reply;
  }
}

}  // namespace service
