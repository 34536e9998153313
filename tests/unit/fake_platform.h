// Fakes for the side effects a command has, and a context over them, so a
// command can be run in a unit test and its output and requests checked.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands.h"
#include "service/context.h"
#include "terminal/output_stream.h"
#include "terminal/ui.h"
#include "transport/http.h"
#include "transport/websocket.h"
#include "util/clock.h"
#include "util/env.h"
#include "util/stop.h"

namespace testing_support {

// Answers requests from a queue of scripted replies (or a handler) and keeps
// every request it was sent.
class FakeHttp : public transport::HttpClient {
 public:
  struct Reply {
    long status = 200;
    std::string body;
    bool noResponse = false;
    // A body that reaches a sink in these parts rather than in one, and a
    // connection that drops after the last part (the transfer then fails).
    std::vector<std::string> parts = {};
    bool dropsAfterParts = false;
    std::optional<std::chrono::seconds> retryAfter = std::nullopt;
    transport::ReplyHeaders headers = {};
  };
  std::vector<transport::HttpRequest> requests;
  std::deque<Reply> replies;
  std::function<Reply(const transport::HttpRequest&)> handler;

  void reply(long status, std::string body = "") {
    replies.push_back({status, std::move(body)});
  }
  void noResponse() { replies.push_back({0, "", true}); }

  transport::HttpResponse send(const transport::HttpRequest& request) override {
    Reply r = next(request);
    std::string body = r.body;
    for (const auto& part : r.parts) body += part;
    if (r.dropsAfterParts) throw transport::TransportError("connection reset");
    return {r.status, body, r.retryAfter, r.headers};
  }
  transport::HttpResponse send(const transport::HttpRequest& request,
                               const transport::BodySink& sink,
                               const transport::ProgressFn&) override {
    Reply r = next(request);
    if (r.parts.empty() && !r.body.empty()) r.parts.push_back(r.body);
    if (!r.parts.empty() && request.onHeaders) {
      request.onHeaders(r.status, r.headers);
    }
    for (const auto& part : r.parts) {
      if (!sink(r.status, part)) throw transport::TransportError("aborted");
    }
    if (r.dropsAfterParts) throw transport::TransportError("connection reset");
    return {r.status, "", r.retryAfter, r.headers};
  }

 private:
  Reply next(const transport::HttpRequest& request) {
    requests.push_back(request);
    Reply r;
    if (handler) {
      r = handler(request);
    } else if (!replies.empty()) {
      r = replies.front();
      replies.pop_front();
    } else {
      r.noResponse = true;
    }
    if (r.noResponse) throw transport::TransportError("no response");
    return r;
  }
};

class FakeWebSocket : public transport::WebSocket {
 public:
  explicit FakeWebSocket(std::deque<transport::WsReceive> script)
      : script_(std::move(script)) {}
  transport::WsReceive receive() override {
    if (script_.empty()) return {transport::WsReceive::Kind::Ended, "", ""};
    auto next = script_.front();
    script_.pop_front();
    return next;
  }

 private:
  std::deque<transport::WsReceive> script_;
};

class FakeConnector : public transport::WebSocketConnector {
 public:
  std::vector<transport::WebSocketConfig> opened;
  std::deque<transport::WsReceive> script;
  bool fail = false;
  std::unique_ptr<transport::WebSocket> open(
      const transport::WebSocketConfig& config) override {
    opened.push_back(config);
    if (fail) throw transport::TransportError("connection refused");
    return std::make_unique<FakeWebSocket>(script);
  }
};

// A clock that moves only when slept on.
class FakeClock : public util::Clock {
 public:
  time_point current{};
  std::vector<time_point> sleeps;
  time_point now() const override { return current; }
  void sleepUntil(time_point when) override {
    sleeps.push_back(when);
    if (when > current) current = when;
  }
};

// A context with all fakes and captured output.
struct TestContext {
  terminal::StringOutputStream out, err;
  util::MapEnvironment env;
  FakeHttp http;
  FakeConnector websocket;
  FakeClock clock;
  terminal::Ui ui{out, err, terminal::Colors(false)};
  service::Context ctx{ui, env, http, websocket, clock};

  // The four service variables set, pointing at https://ml.test.
  void withCredentials() {
    env.set("ML_ENV", "https://ml.test");
    env.set("ML_USERNAME", "user");
    env.set("ML_PASSWORD", "secret");
    env.set("ML_INSTANCE", "inst");
    env.set("ML_PROBE_URL", "https://probe.test");
  }
  // Queues the probe's and the token's replies.
  void acceptToken(const std::string& token = "tok") {
    http.reply(200, "ok");
    http.reply(200, "{\"token\":\"" + token + "\"}");
  }
  // Runs `step`; true when it stopped the command, which it must do with
  // exit status 1 (another stop goes on to fail the test).
  template <class Step>
  bool stopsWithOne(const Step& step) {
    try {
      step();
    } catch (const util::Stop& stop) {
      if (stop.status() != 1) throw;
      return true;
    }
    return false;
  }
};

// What the application hands the handler of `command` for these words: with
// the command's "Incorrect usage." text from its row.
inline command_kit::CommandArgs commandArgs(std::string_view command,
                                            std::vector<std::string> words) {
  command_kit::CommandArgs args;
  args.words = std::move(words);
  args.incorrectUsage = cli::findCommand(command)->incorrectUsage;
  return args;
}

}  // namespace testing_support
