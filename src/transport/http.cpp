/*
 * Gives PreparedRequest a whole-body send, and gives HttpClient a default prepare that opens
 * nothing ahead. The DeferredRequest it returns keeps a copy of the request and a reference to the
 * client, which must outlive it.
 */
#include "transport/http.h"

#include "transport/body_buffer.h"

namespace transport {

namespace {

class DeferredRequest : public PreparedRequest {
 public:
  DeferredRequest(HttpClient& client, HttpRequest request)
      : client_(client), request_(std::move(request)) {}

  HttpResponse send(const BodySink& sink, const ProgressFn& progress) override {
    return client_.send(request_, sink, progress);
  }

 private:
  HttpClient& client_;
  HttpRequest request_;
};

}  // namespace

HttpResponse PreparedRequest::send() {
  std::string body;
  HttpResponse response = send(
      [&body](long, std::string_view chunk) {
        body.append(chunk);
        return true;
      },
      [&body](const Progress& done) { reserveForBody(body, done.downTotal); });
  response.body = std::move(body);
  return response;
}

std::unique_ptr<PreparedRequest> HttpClient::prepare(
    const HttpRequest& request) {
  return std::make_unique<DeferredRequest>(*this, request);
}

}  // namespace transport
