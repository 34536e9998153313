#include "command_kit/content_status.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include "service/documents.h"
#include "service/paths.h"
#include "service/session.h"

namespace command_kit {

namespace {

constexpr std::chrono::seconds kTick{5};
constexpr std::chrono::seconds kDeadline{3600};

// The content state of the model's version ("no_content_status" when the
// version has none), from one query with a fresh token; nothing after a
// reported refusal.
std::optional<std::string> queryContentState(service::Session& session,
                                             const std::string& modelId) {
  if (!session.renewToken()) return std::nullopt;
  auto reply = session.call(
      service::Request("GET", service::paths::model(modelId)), {200});
  if (!reply) return std::nullopt;
  return readContentState(decodeReply(session.context(), reply->body));
}

}  // namespace

Outcome contentOutcome(std::string_view state) {
  if (state == "persisted" || state == "no_content_status") {
    return Outcome::Succeeded;
  }
  if (state == "failed") return Outcome::Failed;
  return Outcome::Going;
}

std::string readContentState(const service::Document& model) {
  const auto& version = service::object(model, "entity.model_version");
  if (!service::has(version, "content_status")) return "no_content_status";
  return service::text(version, "content_status.state");
}

bool waitForModelContent(service::Session& session,
                         const std::string& modelId) {
  service::Context& ctx = session.context();
  const auto start = ctx.clock.now();
  const auto deadline = start + kDeadline;
  long long taken = 0;  // ticks delivered or dropped so far
  for (;;) {
    auto now = ctx.clock.now();
    if (now >= deadline) return false;
    auto nextTick = start + kTick * (taken + 1);
    if (now < nextTick) {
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

    auto state = queryContentState(session, modelId);
    if (!state) return false;
    Outcome outcome = contentOutcome(*state);
    if (outcome != Outcome::Going) return outcome == Outcome::Succeeded;
    ctx.ui.say("Checking if content upload is complete ...");
  }
}

}  // namespace command_kit
