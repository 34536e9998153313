// What a command handler works with: the terminal object, the environment,
// and the side effects (network, clock), each behind an interface so that a
// command runs the same against fakes in tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "terminal/ui.h"
#include "transport/http.h"
#include "transport/websocket.h"
#include "util/clock.h"
#include "util/env.h"
#include "util/list_controls.h"

namespace service {

// What the command is reading, named by the line of a stop in one of its
// members: "the reply to GET /v3/models" (set where a reply is decoded),
// "the manifest 'run.yml'", "a message of the stream".
struct Reading {
  std::string what;
  // What the user can do to see it ("run the command again with DEBUG=1 to
  // see it"); may be empty.
  std::string advice;
  // The reply body, kept only when DEBUG=1 asks to show it.
  std::string body;
};

struct Context {
  terminal::Ui& ui;
  const util::Environment& env;
  transport::HttpClient& http;
  transport::WebSocketConnector& websocket;
  util::Clock& clock;
  // Set once the credential check has passed: a command that opens several
  // sessions (create, upload, start) checks its settings once.
  bool credentialsChecked = false;
  // The last request sent to the service, as "GET /v3/models" (its method
  // and path, no query), and the document being read.
  std::string lastRequest{};
  // The size of its body in bytes, when known.
  std::optional<std::uint64_t> lastRequestBodySize{};
  Reading reading{};
  // When not empty, the command must send nothing: the first attempt to
  // reach the service says this on standard error ("error: " and the
  // text) and stops the command with status 1.
  std::string stopBeforeRequests{};
  // `list --sort/--limit/--filter`: which rows a listing shows.
  util::ListControls listControls = {};
};

}  // namespace service
