// Waiting for a stored model's content to be persisted.
#pragma once

#include <string>

#include "service/session.h"

namespace service {

// Polls the content status of the model until it is stored (true) or has
// failed, or the deadline passes (false); a refused query is reported and
// ends the wait (false). The first query is sent one tick after the call,
// each with a fresh token; a tick that falls due during a query is taken as
// soon as the query returns, and any further missed ticks are dropped.
bool waitForModelContent(Session& session, const std::string& modelId);

}  // namespace service
