/*
 * Puts a refused reply into words when its body has no message from the service. statusWithPhrase
 * looks the code up in a fixed table of reason phrases, and refusalMeaning maps a status to one
 * sentence. tokenRefusal joins the status, a guess at who answered and advice into the line after
 * a failed token request. The guess rests on the body first and the status second. A service error
 * document means the service, 502 to 504 mean a front end, any other JSON object means the
 * service, and anything else means an unknown server. Bodies whose parsing throws std::exception
 * count as not JSON.
 */
#include "service/refusal_reason.h"

#include <array>
#include <utility>

#include "service/documents.h"
#include "terminal/width.h"

namespace service {

namespace {

// The reason phrases of RFC 9110 and the few others that servers on the
// way send.
constexpr std::array<std::pair<long, std::string_view>, 43> kReasonPhrases{{
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {204, "No Content"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Content Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Content"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {511, "Network Authentication Required"},
}};

// The statuses retryableStatus accepts, minus 429.
bool isFrontEndStatus(long status) {
  return status == 502 || status == 503 || status == 504;
}

// " (Server: nginx)" when the reply names its server, else empty.
std::string serverNote(const transport::HttpResponse& reply) {
  // A reply with no Server header adds nothing.
  if (reply.headers.server.empty()) return "";
  return " (Server: " + terminal::visible(reply.headers.server) + ")";
}

bool isJsonObject(std::string_view body) {
  try {
    return parseJson(body).is_object();
  } catch (const std::exception&) {
    return false;
  }
}

// Who most likely answered the token request: the service answers in JSON,
// with its error document when it refuses; a front end that could not reach
// it answers in its own words (an HTML page, or nothing).
std::string tokenAnswerer(const transport::HttpResponse& reply) {
  // The body is checked before the status, so a 503 carrying the service's own error document is
  // still attributed to the service.
  if (isServiceErrorDocument(reply.body)) return "the service";
  if (isFrontEndStatus(reply.status)) {
    return "a proxy or load balancer in front of the service" +
           serverNote(reply) + ", not by the service itself";
  }
  if (isJsonObject(reply.body)) return "the service";
  return "a server that does not answer as the service does" +
         serverNote(reply);
}

bool endsWithSlash(std::string_view text) {
  return !text.empty() && text.back() == '/';
}

// What the token refusal means and what to do, after who answered.
std::string tokenAdvice(const transport::HttpResponse& reply,
                        std::string_view baseUrl) {
  long status = reply.status;
  // For the token request, both 401 and 403 point at the user name and password.
  if (status == 401 || status == 403) {
    return "the user name or password was not accepted; check ML_USERNAME "
           "and ML_PASSWORD";
  }
  if (status == 404 && endsWithSlash(baseUrl)) {
    return "ML_ENV ends in '/', so the token path begins with '//'; remove "
           "the '/' at the end of ML_ENV";
  }
  if (status == 404) {
    return "no token is issued at this address; check that ML_ENV is the "
           "service's base URL";
  }
  // Covers, for example, 204 or a redirect, which still carry no token.
  if (status < 400) return "only a reply of status 200 carries the token";
  if (isFrontEndStatus(status)) {
    return "it could not reach the service; try again later, or tell "
           "whoever runs that server";
  }
  // Any other status of 400 or more falls back to the general meaning.
  return refusalMeaning(reply, 0);
}

}  // namespace

std::string statusWithPhrase(long status) {
  std::string text = std::to_string(status);
  // A linear search. An unknown code such as 499 gives "499" alone.
  for (const auto& [code, phrase] : kReasonPhrases) {
    if (code == status) return text + " " + std::string(phrase);
  }
  return text;
}

bool isServiceErrorDocument(std::string_view body) {
  try {
    Document doc = parseJson(body);
    // An object qualifies with either key. Other JSON, or a body that fails to parse, does not.
    return doc.is_object() && (has(doc, "errors") || has(doc, "description"));
  } catch (const std::exception&) {
    return false;
  }
}

std::string refusalMeaning(const transport::HttpResponse& reply,
                           std::optional<std::uint64_t> bodySize) {
  // Reached when a request accepts only some successful statuses.
  if (reply.status < 400) {
    return "the reply is not one of the statuses this request accepts";
  }
  switch (reply.status) {
    case 401:
      return "the credentials or the token were not accepted";
    case 403:
      return "the user may not do this";
    case 408:
      return "a server on the way waited too long for the request";
    case 413:
      // For example, a bodySize of 5000 gives "the body of 5000 bytes is larger than a server on
      // the way accepts".
      return (bodySize ? "the body of " + std::to_string(*bodySize) + " bytes"
                       : std::string("the body")) +
             " is larger than a server on the way accepts";
    case 429:
      // The wait is shown in whole seconds as the reply gave it.
      return reply.retryAfter
                 ? "too many requests were sent; the server asks to wait " +
                       std::to_string(reply.retryAfter->count()) +
                       " seconds (Retry-After) before the next"
                 : "too many requests were sent; wait a while before the "
                   "next";
    case 500:
      return "the server failed on its side";
    case 502:
    case 503:
    case 504:
      return "a front end (a proxy or load balancer in front of the service) "
             "could not reach the service";
    default:
      return "a server on the way refused the request without saying why";
  }
}

std::string tokenRefusal(const transport::HttpResponse& reply,
                         std::string_view baseUrl, std::string_view request) {
  // For example: "<request> was answered with HTTP 404 Not Found by the service: no token is
  // issued at this address; …".
  return std::string(request) + " was answered with HTTP " +
         statusWithPhrase(reply.status) + " by " + tokenAnswerer(reply) + ": " +
         tokenAdvice(reply, baseUrl) + ".";
}

}  // namespace service
