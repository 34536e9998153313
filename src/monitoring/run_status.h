// The status of a run that monitor follows, read once before its stream or
// its stored results.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "monitoring/messages.h"
#include "service/documents.h"
#include "service/session.h"

namespace monitoring {

// What monitor reads a run's status from.
struct RunStatusRead {
  std::string path;       // the run's resource below the service's base URL
  std::string_view what;  // "training-run", "experiment-run"
  std::string_view runId;
};

// Says the opening banner with `message`, then reads the run's status
// document (its `entity` an object). A run the service does not know fails
// the command ("The <what> with ID '<id>' does not exist.") and gives
// nothing; a reply that is no such document stops the command.
std::optional<service::Document> readRunStatus(service::Session& session,
                                               const Banner& banner,
                                               const std::string& message,
                                               const RunStatusRead& read);

}  // namespace monitoring
