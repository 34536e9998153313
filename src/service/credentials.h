// The service's address and credentials from the environment, the
// connectivity probe and the bearer token.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "service/context.h"

namespace service {

// Used when ML_ENV is empty; no request is ever sent to it, because the
// credential check refuses an empty ML_ENV.
inline constexpr const char* kDefaultServiceUrl = "https://ml.vorlane.cloud";
// The connectivity probe's address unless ML_PROBE_URL names another.
inline constexpr const char* kDefaultProbeUrl = "https://www.wikipedia.org";

// The base URL: ML_ENV, or the built-in default.
std::string baseUrl(const util::Environment& env);

// The service instance the commands work in: ML_INSTANCE (sent as
// "ML-Instance-ID", and a segment of the paths below the instance).
std::string instanceId(const util::Environment& env);

// True when ML_USERNAME, ML_PASSWORD, ML_INSTANCE and ML_ENV are all set;
// otherwise says which one is missing (the first, in that order). Settings
// that are set but cannot be used are said, and stop the command. The check
// runs once per command: after it has passed, it passes at once. A command
// that must send nothing (Context::stopBeforeRequests) stops here.
bool checkCredentials(Context& ctx);

// Returns when the network is reachable; otherwise reports it and stops the
// command.
void probeConnection(Context& ctx);

// The connectivity probe and a fresh bearer token from the checked
// credentials; nothing after the failure was reported.
// `reachable` (may be empty) is called once the probe has answered.
std::optional<std::string> requestToken(
    Context& ctx, const std::function<void()>& reachable = {});

}  // namespace service
