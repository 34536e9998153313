// The process entry: the metadata handshake, or one command run.
#pragma once

#include <string>
#include <vector>

#include "terminal/output_stream.h"
#include "transport/http.h"
#include "transport/websocket.h"
#include "util/clock.h"
#include "util/env.h"

namespace plugin {

// Everything a run touches outside the process.
struct Process {
  terminal::OutputStream& out;
  terminal::OutputStream& err;
  const util::Environment& env;
  bool stdoutIsTerminal;
  bool stderrIsTerminal;
  transport::HttpClient& http;
  transport::WebSocketConnector& websocket;
  util::Clock& clock;
};

// Runs the plugin over the arguments after the program path and returns the
// exit status.
int startWithArgs(const std::vector<std::string>& args, Process& process);

// The exit status for a failure that escaped a command: the failure's text
// read as a decimal integer, else 1.
int parseRecoveryStatus(const char* text);

}  // namespace plugin
