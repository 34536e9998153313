/*
 * Waits for a model's content to be persisted. getContentStatus renews the token, fetches the
 * model record and reads entity.model_version.content_status.state. pollForStatus calls it on a
 * fixed five-second schedule counted from its own start, for up to an hour, using the context's
 * clock for both time and sleeping.
 */
#include "repository/content_status.h"

#include <algorithm>
#include <chrono>

#include "service/documents.h"
#include "service/paths.h"
#include "service/session.h"

namespace repository {

namespace {

constexpr std::chrono::seconds kTick{5};
constexpr std::chrono::seconds kDeadline{3600};

}  // namespace

ContentStatus getContentStatus(service::Session& session,
                               const std::string& modelId) {
  // A failed renewal or a refused call yields status 0 with an empty state.
  if (!session.renewToken()) return {};
  auto reply = session.call(
      service::Request("GET", service::paths::model(modelId)), {200});
  if (!reply) return {};
  auto doc = service::decodeReply(session.context(), reply->body);
  const auto& version = service::object(doc, "entity.model_version");
  // A version without content_status counts as done.
  if (!service::has(version, "content_status"))
    return {"no_content_status", 200};
  return {service::text(version, "content_status.state"), 200};
}

bool pollForStatus(service::Session& session, const std::string& modelId) {
  service::Context& ctx = session.context();
  const auto start = ctx.clock.now();
  const auto deadline = start + kDeadline;
  long long taken = 0;  // ticks delivered or dropped so far
  for (;;) {
    auto now = ctx.clock.now();
    if (now >= deadline) return false;
    // For example, with taken at 0 the next tick is due five seconds after start.
    auto nextTick = start + kTick * (taken + 1);
    if (now < nextTick) {
      // When the next tick would fall at or after the deadline, the function sleeps until the
      // deadline and gives up without querying.
      if (nextTick >= deadline) {
        ctx.clock.sleepUntil(deadline);
        return false;
      }
      ctx.clock.sleepUntil(nextTick);
      now = ctx.clock.now();
    }
    // The tick due now is taken; any others that fell due meanwhile are
    // dropped, so the schedule stays on multiples of the tick.
    taken = std::max(taken + 1, static_cast<long long>((now - start) / kTick));

    // For example, if the query at 5 s returns at 17 s, the loop finds the 10 s tick already due
    // and queries at once. taken becomes max(2, 17/5=3) = 3, so the 15 s tick is dropped and the
    // next query waits for 20 s.
    auto status = getContentStatus(session, modelId);
    // A query that failed, or a state of "failed", ends with false. Any other state prints a line
    // and waits for the next tick.
    if (status.status != 200) return false;
    if (status.state == "persisted" || status.state == "no_content_status")
      return true;
    if (status.state == "failed") return false;
    ctx.ui.say("Checking if content upload is complete ...");
  }
}

}  // namespace repository
