// Waiting for a stored model's content to be persisted.
#pragma once

#include <string>

#include "service/session.h"

namespace repository {

// The content state of a model's version as the service reports it.
struct ContentStatus {
  std::string state;  // "no_content_status" when the version has none
  long status = 0;    // 200, or 0 when the query failed (reported)
};

// One query of the model record, with a fresh token. A refused reply is
// reported.
ContentStatus getContentStatus(service::Session& session,
                               const std::string& modelId);

// Polls the content status of the model until it is stored (true) or has
// failed, or the deadline passes (false). The first query is sent one tick
// after the call; a tick that falls due during a query is taken as soon as
// the query returns, and any further missed ticks are dropped.
bool pollForStatus(service::Session& session, const std::string& modelId);

}  // namespace repository
