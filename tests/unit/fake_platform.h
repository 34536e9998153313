// Fakes for the side effects a command has, and a context over them, so a
// command can be run in a unit test and its output and requests checked.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <map>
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

// A fake that finds the test wrong says so as a test failure (the fuzz
// targets, which have no test framework, stop instead).
#ifdef ML_FAKES_WITHOUT_GTEST
#include <cstdlib>
#define ML_FAKE_FAILURE(message) std::abort()
#else
#include <gtest/gtest.h>
#define ML_FAKE_FAILURE(message) ADD_FAILURE() << (message)
#endif

namespace testing_support {

// Answers each request with a reply prepared for its method and path, and
// keeps every request it was sent. Replies prepared for the same request
// answer its repeats in the order they were prepared; a request nothing was
// prepared for gets no response (a transport failure), and a prepared reply
// that no request took fails the test when the fake ends. A test whose
// replies depend on more than the request line gives a handler instead.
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
  std::function<Reply(const transport::HttpRequest&)> handler;

  FakeHttp() = default;
  FakeHttp(const FakeHttp&) = delete;
  FakeHttp& operator=(const FakeHttp&) = delete;
  ~FakeHttp() override {
    for (const auto& [request, replies] : prepared_) {
      if (!replies.empty()) {
        ML_FAKE_FAILURE(std::to_string(replies.size()) +
                        " prepared reply(ies) to " + request +
                        " not asked for");
      }
    }
  }

  // Prepares the next reply to `method` `path`: the URL's path without
  // scheme, host or query ("/" for none), or the end of it that follows a
  // base URL's own path.
  void on(const std::string& method, const std::string& path, Reply reply) {
    prepared_[method + " " + path].push_back(std::move(reply));
  }
  void on(const std::string& method, const std::string& path, long status,
          std::string body = "") {
    on(method, path, Reply{status, std::move(body)});
  }
  void noResponseTo(const std::string& method, const std::string& path) {
    on(method, path, Reply{0, "", true});
  }
  // How many prepared replies no request took; they are dropped, so a test
  // that leaves some on purpose says so by checking this.
  std::size_t dropUnused() {
    std::size_t count = 0;
    for (auto& [request, replies] : prepared_) count += replies.size();
    prepared_.clear();
    return count;
  }

  // The path of a URL, as `on` takes it.
  static std::string pathOf(const std::string& url) {
    std::size_t start = url.find("://");
    start = start == std::string::npos ? 0 : url.find('/', start + 3);
    if (start == std::string::npos) return "/";
    std::size_t end = url.find_first_of("?#", start);
    return url.substr(
        start, end == std::string::npos ? std::string::npos : end - start);
  }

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
    } else {
      auto found = prepared(request);
      if (found == prepared_.end() || found->second.empty()) {
        r.noResponse = true;
      } else {
        r = std::move(found->second.front());
        found->second.pop_front();
      }
    }
    if (r.noResponse) throw transport::TransportError("no response");
    return r;
  }

  using Prepared = std::map<std::string, std::deque<Reply>>;

  // The replies prepared for the request's method and path, or for the end
  // of its path that follows a base URL's own path (the longest such end).
  Prepared::iterator prepared(const transport::HttpRequest& request) {
    std::string path = pathOf(request.url);
    auto found = prepared_.find(request.method + " " + path);
    if (found != prepared_.end()) return found;
    std::size_t longest = 0;
    for (auto it = prepared_.begin(); it != prepared_.end(); ++it) {
      std::string_view key = it->first;
      std::string_view method = key.substr(0, key.find(' '));
      std::string_view end = key.substr(method.size() + 1);
      if (method == request.method && end.size() > 1 &&
          end.size() < path.size() && path.ends_with(end) &&
          end.size() > longest) {
        found = it;
        longest = end.size();
      }
    }
    return found;
  }

  Prepared prepared_;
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
  // Prepares the probe's and the token's replies.
  void acceptToken(const std::string& token = "tok") {
    http.on("GET", "/", 200, "ok");
    http.on("GET", "/v3/identity/token", 200, "{\"token\":\"" + token + "\"}");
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
