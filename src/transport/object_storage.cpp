/*
 * Reads objects from S3-compatible storage with signed, path-style GET requests and turns its
 * refusals into error text. streamObject builds the address with buildObjectUrl and signs it with
 * SigV4 using the client's region. It turns redirects off and allows resuming, then routes each
 * chunk by status: chunks of a 200 reply go to the caller's sink, and those of any other status
 * are collected, up to kMaxErrorBody, for formatStorageError. getObject wraps it with a string
 * sink whose restart empties that string. readEndpointHost and readSigningRegion read an endpoint
 * by plain text search, without a URL parser.
 */
#include "transport/object_storage.h"

#include "util/percent.h"

namespace transport {

namespace {

// The region when the endpoint's host names none: S3's own default, which
// S3-compatible stores also answer to unless set up otherwise.
constexpr std::string_view kDefaultRegion = "us-east-1";

// The part of a refusal's body read for its error text; S3 error documents
// are far shorter.
constexpr std::size_t kMaxErrorBody = 64 << 10;

// The text of the first <tag>...</tag> of the body, entities decoded.
std::optional<std::string> findXmlElement(std::string_view body,
                                          std::string_view tag) {
  // This is a text search, not an XML parse. It finds the first exact "<tag>" (so a tag with
  // attributes does not match), then the first "</tag>" after it. For example,
  // "<Code>A&amp;B</Code>" gives "A&B".
  std::string open = "<";
  open.append(tag).append(">");
  std::string close = "</";
  close.append(tag).append(">");
  auto start = body.find(open);
  if (start == std::string_view::npos) return std::nullopt;
  start += open.size();
  auto end = body.find(close, start);
  if (end == std::string_view::npos) return std::nullopt;
  std::string_view raw = body.substr(start, end - start);

  static constexpr std::pair<std::string_view, char> kEntities[] = {
      {"&lt;", '<'},
      {"&gt;", '>'},
      {"&amp;", '&'},
      {"&quot;", '"'},
      {"&apos;", '\''}};
  std::string text;
  // Only the five named entities are decoded. Anything else, such as "&#38;" or a lone "&", is
  // copied one character at a time as written.
  for (std::size_t i = 0; i < raw.size();) {
    bool replaced = false;
    if (raw[i] == '&') {
      for (const auto& [entity, ch] : kEntities) {
        if (raw.substr(i, entity.size()) == entity) {
          text += ch;
          i += entity.size();
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) text += raw[i++];
  }
  return text;
}

std::string_view findReasonPhrase(long status) {
  switch (status) {
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 307:
      return "Temporary Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 409:
      return "Conflict";
    case 416:
      return "Range Not Satisfiable";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    default:
      // For any unlisted status formatStorageError shows only the number.
      return "";
  }
}

// Encodes each "/"-separated segment on its own and keeps the slashes. "/x" gives "" then "/" then
// "x", and "a/" ends with an empty segment after its "/".
std::string encodeKey(std::string_view key) {
  std::string out;
  while (true) {
    auto slash = key.find('/');
    out += util::encodePathSegment(key.substr(0, slash));
    if (slash == std::string_view::npos) return out;
    out += '/';
    key.remove_prefix(slash + 1);
  }
}

}  // namespace

std::optional<std::string> readEndpointHost(std::string_view endpoint) {
  std::string_view rest = endpoint;
  auto scheme = rest.find("://");
  if (scheme != std::string_view::npos) rest.remove_prefix(scheme + 3);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  auto at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host;
  if (!authority.empty() && authority.front() == '[') {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(1, close - 1);
  } else {
    host = authority.substr(0, authority.find(':'));
  }
  if (host.empty()) return std::nullopt;
  return std::string(host);
}

std::optional<std::string> readSigningRegion(std::string_view endpoint) {
  std::optional<std::string> host = readEndpointHost(endpoint);
  if (!host) return std::nullopt;
  std::string_view name = *host;
  auto first = name.find('.');
  // "localhost" has no full stop and gets the default. "a..b" has an empty text between its full
  // stops, which also falls back to the default at the next check.
  if (first == std::string_view::npos) return std::string(kDefaultRegion);
  std::string_view rest = name.substr(first + 1);
  std::string_view region = rest.substr(0, rest.find('.'));
  if (region.empty()) return std::string(kDefaultRegion);
  return std::string(region);
}

std::string buildObjectUrl(std::string_view endpoint, std::string_view bucket,
                           std::string_view key) {
  std::string url;
  // An endpoint without "://" is taken as plain http.
  if (endpoint.find("://") == std::string_view::npos) url = "http://";
  url += endpoint;
  url += '/';
  url += util::encodePathSegment(bucket);
  url += '/';
  url += encodeKey(key);
  return url;
}

std::string formatStorageError(long status, std::string_view body) {
  auto code = findXmlElement(body, "Code");
  auto message = findXmlElement(body, "Message");
  // With the refusal fields, a body holding only <Code>NoSuchKey</Code> gives "NoSuchKey". With
  // neither field a 404 gives "404 Not Found", and an unlisted status such as 418 gives just
  // "418".
  if (code && message) return *code + ": " + *message;
  if (code) return *code;
  if (message) return *message;
  std::string line = std::to_string(status);
  std::string_view reason = findReasonPhrase(status);
  if (!reason.empty()) {
    line += ' ';
    line += reason;
  }
  return line;
}

ObjectRead streamObject(HttpClient& http, const StorageClient& client,
                        std::string_view bucket, std::string_view key,
                        const ObjectSink& sink, std::function<bool()> restart) {
  HttpRequest request;
  request.url = buildObjectUrl(client.endpoint, bucket, key);
  // The scope is the region derived from the endpoint's host, and S3.
  request.sigv4 =
      SigV4{client.region, client.accessKeyId, client.secretAccessKey, "s3"};
  // The signed request goes to the storage the run names, nowhere else.
  request.followRedirects = false;
  request.resumable = true;
  request.restartBody = std::move(restart);

  ObjectRead read;
  std::string refusal;
  // Always returns true, so the transfer is never stopped here. An error body is cut at
  // kMaxErrorBody, 64 << 10 = 65536 bytes.
  auto receive = [&sink, &refusal](long status, std::string_view chunk) {
    if (status == 200) {
      sink(chunk);
    } else if (refusal.size() < kMaxErrorBody) {
      refusal.append(chunk.substr(0, kMaxErrorBody - refusal.size()));
    }
    return true;
  };
  try {
    // The progress callback is left empty.
    HttpResponse reply = http.send(request, receive, {});
    read.ok = reply.status == 200;
    if (!read.ok) {
      read.error = formatStorageError(reply.status, refusal);
      // Missing only when both hold: status 404 and a Code of NoSuchKey. A body without a Code
      // gives nullopt, which compares unequal.
      read.missing =
          reply.status == 404 && findXmlElement(refusal, "Code") == "NoSuchKey";
    }
  } catch (const TransportError& e) {
    read.error = e.what();
    read.cause = e.cause();
  }
  return read;
}

ObjectRead getObject(HttpClient& http, const StorageClient& client,
                     std::string_view bucket, std::string_view key) {
  std::string body;
  ObjectRead read = streamObject(
      http, client, bucket, key,
      [&body](std::string_view chunk) { body.append(chunk); },
      [&body] {
        // Empties what the sink has collected so a restarted transfer begins from byte 0, and
        // returns true to accept it.
        body.clear();
        return true;
      });
  // A failed read discards whatever part of the body had arrived.
  if (read.ok) read.body = std::move(body);
  return read;
}

}  // namespace transport
