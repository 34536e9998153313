/*
 * Sets up the model-listing client from the environment and sends the listing. makeHarbexClient
 * parses the address, fills in a default scheme and path, and takes credentials from the address
 * or else from two environment variables. listModelsRequest builds a GET with basic authentication
 * and the user-information header. listModels sends it and turns the status into a model list or a
 * HarbexError.
 */
#include "completion/harbex_client.h"

#include <vector>

#include "completion/address.h"
#include "util/base64.h"
#include "util/percent.h"
#include "util/stop.h"

namespace completion {

namespace {

// HTTP header names are compared without regard to ASCII case, so "Accept" matches "ACCEPT".
bool sameHeaderName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

// Example: base "/" and "/v1/models" join to "///v1/models", and empty segments drop out, leaving
// "/v1/models". A relative "a" and "../../b" give "../b".
std::string joinPath(std::string_view base, std::string_view path) {
  std::string joined(base);
  if (!joined.empty() && !path.empty()) joined += '/';
  joined += path;
  bool rooted = !joined.empty() && joined[0] == '/';
  std::vector<std::string_view> segments;
  std::string_view rest = joined;
  while (!rest.empty()) {
    auto slash = rest.find('/');
    std::string_view segment = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view()
                                           : rest.substr(slash + 1);
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") {
      // In a rooted path a ".." at the top is dropped. In a relative path it is kept, and so is
      // any ".." after a kept one.
      if (!segments.empty() && segments.back() != "..") {
        segments.pop_back();
      } else if (!rooted) {
        segments.push_back(segment);
      }
      continue;
    }
    segments.push_back(segment);
  }
  std::string out = rooted ? "/" : "";
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) out += '/';
    out += segments[i];
  }
  // A relative join with nothing left gives "."; a rooted one gives "/".
  return out.empty() ? "." : out;
}

void addUserinfo(transport::HttpRequest& request, const std::string& value) {
  for (const auto& header : request.headers) {
    // A header already present under any letter case is left as it is.
    if (sameHeaderName(header.first, kUserinfoHeader)) return;
  }
  request.headers.emplace_back(kUserinfoHeader, value);
}

HarbexClient makeHarbexClient(const util::Environment& env) {
  std::string text = env.get("HARBEX_URL");
  if (text.empty()) text = kDefaultHarbexUrl;
  Address address;
  try {
    address = parseAddress(text);
  } catch (const AddressError&) {
    // Every parse error gets the same message with status 1; the parser's own reason is dropped.
    throw util::Stop(1, "HARBEX_URL is not an address that can be used.");
  }
  HarbexSettings settings;
  settings.scheme = address.scheme.empty() ? "http" : address.scheme;
  settings.host = address.host;
  settings.basePath = address.path.empty() ? "/" : address.path;
  // Credentials in the address win, even with an empty password. Only without them are both
  // environment variables read, and both must be non-empty.
  if (address.userInfo) {
    settings.user = address.userInfo->user;
    settings.password = address.userInfo->password;
  } else {
    settings.user = env.get("HARBEX_USERNAME");
    settings.password = env.get("HARBEX_PASSWORD");
    if (settings.user.empty() || settings.password.empty()) {
      throw HarbexError("Username and password not set");
    }
  }
  settings.userinfo = "nimbrel-instance-id=" + settings.user;
  return HarbexClient(std::move(settings));
}

std::string HarbexClient::basicAuth() const {
  return "Basic " +
         util::encodeBase64(settings_.user + ":" + settings_.password);
}

transport::HttpRequest HarbexClient::listModelsRequest(
    std::chrono::milliseconds limit) const {
  transport::HttpRequest request;
  request.method = "GET";
  request.url = settings_.scheme + "://" + settings_.host +
                util::encodePath(joinPath(settings_.basePath, "/v1/models")) +
                "?version=" + kHarbexApiVersion;
  request.headers.emplace_back("Accept", "application/json");
  request.headers.emplace_back("Authorization", basicAuth());
  addUserinfo(request, settings_.userinfo);
  request.timeout = limit;
  return request;
}

ModelList HarbexClient::listModels(transport::HttpClient& http,
                                   std::chrono::milliseconds limit) const {
  // Without a host there is nobody to ask.
  if (settings_.host.empty()) throw HarbexError("no host in the address");
  transport::HttpResponse reply = http.send(listModelsRequest(limit));
  // A 200 must decode as a model list; a 401 adds the service's error description when its body
  // decodes.
  if (reply.status == 200) {
    if (auto list = decodeModelList(reply.body)) return *list;
    throw HarbexError("the model list could not be decoded");
  }
  if (reply.status == 401) {
    auto error = decodeServiceError(reply.body);
    throw HarbexError("unauthorized" +
                      (error ? ": " + error->description : std::string()));
  }
  throw HarbexError("unexpected status " + std::to_string(reply.status));
}

}  // namespace completion
