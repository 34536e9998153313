// Waiting for a stored model's content to be persisted.
#pragma once

#include <string>
#include <string_view>

#include "command_kit/outcome_wait.h"
#include "service/session.h"

namespace command_kit {

// Polls the content status of the model until it is stored (true) or has
// failed, or the deadline passes (false); a refused query is reported and
// ends the wait (false). The first query is sent one tick after the call,
// each with a fresh token; a tick that falls due during a query is taken as
// soon as the query returns, and any further missed ticks are dropped.
bool waitForModelContent(service::Session& session, const std::string& modelId);

// Where a model's content state leads: "persisted", and "no_content_status"
// (a version without a content status), are a success, "failed" a failure;
// any other word means the content is still being stored.
Outcome contentOutcome(std::string_view state);

// The content state of a model's version, "no_content_status" when it has
// none; stops the command when the reply has no version.
std::string readContentState(const service::Document& model);

}  // namespace command_kit
