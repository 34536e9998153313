// What a command handler works with: the terminal object, the environment,
// and the side effects (network, clock), each behind an interface so that a
// command runs the same against fakes in tests.
#pragma once

#include "terminal/ui.h"
#include "transport/http.h"
#include "transport/websocket.h"
#include "util/clock.h"
#include "util/env.h"
#include "util/list_controls.h"

namespace service {

struct Context {
  terminal::Ui& ui;
  const util::Environment& env;
  transport::HttpClient& http;
  transport::WebSocketConnector& websocket;
  util::Clock& clock;
  // Set once the credential check has passed: a command that opens several
  // sessions (create, upload, start) checks its settings once.
  bool credentialsChecked = false;
  // `list --sort/--limit/--filter`: which rows a listing shows.
  util::ListControls listControls = {};
};

}  // namespace service
