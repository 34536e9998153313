/*
 * Opens a Session by checking the credentials and, unless asked not to, requesting a token, then
 * sends requests with that token. call() compares each reply's status with the accepted list and
 * hands any other reply to reportServiceError. send() runs the transport send inside sendOrStop,
 * which reports the cause of a transport exception and turns it into util::Stop with exit code 1.
 * The free call() opens a session for one request, prints the progress line, and picks the
 * streaming or the whole-body call() by whether a sink was given.
 */
#include "service/session.h"

#include <algorithm>

#include "service/credentials.h"
#include "service/error_report.h"
#include "service/failure_cause.h"
#include "util/stop.h"

namespace service {

std::optional<Session> Session::open(Context& ctx,
                                     const std::function<void()>& reachable) {
  // The credential check comes first; when it fails, no token is requested.
  if (!checkCredentials(ctx)) return std::nullopt;
  auto token = requestToken(ctx, reachable);
  if (!token) return std::nullopt;
  return Session(ctx, std::move(*token));
}

std::optional<Session> Session::openWithoutToken(Context& ctx) {
  if (!checkCredentials(ctx)) return std::nullopt;
  // The token stays empty; each request of the command gets one through renewToken().
  return Session(ctx, "");
}

bool Session::renewToken() {
  // When the request fails, token_ keeps its previous value.
  auto token = requestToken(ctx_);
  if (!token) return false;
  token_ = std::move(*token);
  return true;
}

namespace {

// A linear search over the list; an empty list accepts no status.
bool isAccepted(std::initializer_list<long> accepted, long status) {
  return std::find(accepted.begin(), accepted.end(), status) != accepted.end();
}

}  // namespace

std::optional<transport::HttpResponse> Session::call(
    const Request& request, std::initializer_list<long> accepted) {
  auto reply = send(request);
  if (!isAccepted(accepted, reply.status)) {
    reportServiceError(ctx_, reply);
    return std::nullopt;
  }
  return reply;
}

std::optional<transport::HttpResponse> Session::call(
    const Request& request, std::initializer_list<long> accepted,
    const transport::BodySink& sink) {
  std::string refusal;
  // Each piece comes with its reply's status. A piece of an accepted status goes to the caller's
  // sink, and the sink's result passes through; any other piece is collected in refusal, and true
  // lets the transfer go on.
  auto reply = send(request, [&](long status, std::string_view piece) {
    if (isAccepted(accepted, status)) return sink(status, piece);
    refusal.append(piece);
    return true;
  });
  if (!isAccepted(accepted, reply.status)) {
    // The report gets the whole refused body, since none of it went to the sink.
    reply.body = std::move(refusal);
    reportServiceError(ctx_, reply);
    return std::nullopt;
  }
  return reply;
}

transport::HttpRequest Session::build(const Request& request) const {
  return buildRequest(ctx_, token_, request);
}

namespace {

// Both send() overloads go through this, so every transport exception ends in the same report and
// a Stop with exit code 1.
template <typename Send>
transport::HttpResponse sendOrStop(Context& ctx, Send send) {
  try {
    return send();
  } catch (const transport::ReportedError& e) {
    // A ReportedError prints its own message as a failure before the cause.
    ctx.ui.failed(e.what());
    reportCause(ctx.ui, e.cause());
    throw util::Stop(1, util::kReported);
  } catch (const transport::TransportError& e) {
    reportCause(ctx.ui, e.cause());
    // With no named cause nothing useful was printed yet, so the stop message names the request
    // itself, as in "<lastRequest> got no reply: <what>.".
    if (e.cause().kind == transport::CauseKind::None) {
      throw util::Stop(
          1, ctx.lastRequest + " got no reply: " + std::string(e.what()) + ".");
    }
    throw util::Stop(1, util::kReported);
  }
}

}  // namespace

transport::HttpResponse Session::send(const Request& request) {
  return sendOrStop(ctx_, [&] { return ctx_.http.send(build(request)); });
}

transport::HttpResponse Session::send(const Request& request,
                                      const transport::BodySink& sink,
                                      const transport::ProgressFn& progress) {
  return sendOrStop(
      ctx_, [&] { return ctx_.http.send(build(request), sink, progress); });
}

std::optional<transport::HttpResponse> call(
    Context& ctx, const Request& request, const std::string& progress,
    std::initializer_list<long> accepted, const transport::BodySink& sink) {
  auto session = Session::open(ctx);
  if (!session) return std::nullopt;
  // The line is printed only after the session opened, so a credential or token failure prints its
  // reason with no progress line before it.
  if (!progress.empty()) ctx.ui.say(progress);
  return sink ? session->call(request, accepted, sink)
              : session->call(request, accepted);
}

}  // namespace service
