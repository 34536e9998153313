// What a command handler works with: the terminal object, the environment,
// and the side effects (network, clock), each behind an interface so that a
// command runs the same against fakes in tests.
#pragma once

#include <string>
#include <vector>

#include "terminal/ui.h"
#include "transport/http.h"
#include "transport/websocket.h"
#include "util/clock.h"
#include "util/env.h"

namespace service {

struct Context {
  terminal::Ui& ui;
  const util::Environment& env;
  transport::HttpClient& http;
  transport::WebSocketConnector& websocket;
  util::Clock& clock;
};

// The parser's view of a command line after the command word.
struct CommandArgs {
  std::vector<std::string> words;  // positional arguments
  bool batch = false;              // deploy's "--batch, -b"
  bool anyFlagSet = false;         // any option given (help included)
};

using Handler = void (*)(Context&, const CommandArgs&);

}  // namespace service
