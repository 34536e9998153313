// The one way a command reaches the service: the credential check and the
// token, an optional progress line, the request, the accepted statuses and
// the service error report for a refused reply.
#pragma once

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>

#include "service/context.h"
#include "service/request.h"
#include "transport/http.h"

namespace service {

// A command's authenticated access: the credentials are checked once, when
// it opens, and it holds the current token. Commands that send several
// requests (paged reads, uploads, streams, a request after another) keep it.
class Session {
 public:
  // Checks the credentials and requests a token; nothing after the reason
  // was printed. `reachable` (may be empty) is called once the
  // connectivity probe has answered, while the token is on its way.
  static std::optional<Session> open(
      Context& ctx, const std::function<void()>& reachable = {});
  // Checks the credentials only: each request of the command asks for its
  // own token with renewToken().
  static std::optional<Session> openWithoutToken(Context& ctx);

  // Goes on with a session an earlier step of the command opened, whose
  // token it handed on (none when the requests carry their own authorization
  // or each asks for a fresh token).
  static Session resume(Context& ctx, std::string token = "") {
    return Session(ctx, std::move(token));
  }

  // Replaces the token with a fresh one (the credentials are not checked
  // again); false after the reason was printed.
  bool renewToken();

  const std::string& token() const { return token_; }
  Context& context() const { return ctx_; }

  // Sends the request and returns the reply when its status is one of
  // `accepted`; otherwise reports the refusal and returns nothing.
  std::optional<transport::HttpResponse> call(
      const Request& request, std::initializer_list<long> accepted);
  // Same, the body of a reply of an accepted status going to `sink` as it
  // arrives (the returned reply has none); that of any other is kept whole
  // for its report.
  std::optional<transport::HttpResponse> call(
      const Request& request, std::initializer_list<long> accepted,
      const transport::BodySink& sink);

  // Sends the request with the token, whatever the reply. A request that
  // cannot be sent or gets no reply stops the command (exit 1); one whose
  // failure the network module reported says so first, and the cause of a
  // failed connection is named last.
  transport::HttpResponse send(const Request& request);
  // Same, with the reply body going to `sink` as it arrives.
  transport::HttpResponse send(const Request& request,
                               const transport::BodySink& sink,
                               const transport::ProgressFn& progress = nullptr);

  // The transport request that send() would make.
  transport::HttpRequest build(const Request& request) const;

 private:
  Session(Context& ctx, std::string token)
      : ctx_(ctx), token_(std::move(token)) {}

  Context& ctx_;
  std::string token_;
};

// The single-request command: opens a session, prints `progress` (when not
// empty) and calls the service, the body going to `sink` when one is given.
// Nothing when the command must end, after the reason was printed.
std::optional<transport::HttpResponse> call(
    Context& ctx, const Request& request, const std::string& progress,
    std::initializer_list<long> accepted,
    const transport::BodySink& sink = nullptr);

}  // namespace service
