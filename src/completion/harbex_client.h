// A small client of the deep-learning training service, used only to list
// the models it knows: its own address and credentials from HARBEX_URL,
// HARBEX_USERNAME and HARBEX_PASSWORD, HTTP basic authentication, and a
// user-information header on every request.
#pragma once

#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>

#include "completion/model_list.h"
#include "transport/http.h"
#include "util/env.h"

namespace completion {

// Used when HARBEX_URL is empty.
inline constexpr const char* kDefaultHarbexUrl = "https://harbex.vorlane.cloud";
// The listing's API version.
inline constexpr const char* kHarbexApiVersion = "2017-02-13";
inline constexpr const char* kUserinfoHeader = "X-Kelvane-Userinfo";

// The client could not be set up, or the listing failed.
class HarbexError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct HarbexSettings {
  std::string scheme;    // "http" when the address names none
  std::string host;      // with the port; empty when the address has none
  std::string basePath;  // "/" when the address has no path
  std::string user;
  std::string password;
  std::string userinfo;  // "nimbrel-instance-id=<user>"
};

class HarbexClient {
 public:
  explicit HarbexClient(HarbexSettings settings)
      : settings_(std::move(settings)) {}

  const HarbexSettings& settings() const { return settings_; }

  // The "Authorization" value: "Basic " and the Base64 of user:password.
  std::string basicAuth() const;

  // The GET of the model list, with authentication and the user
  // information, bounded by `limit` as a whole.
  transport::HttpRequest listModelsRequest(
      std::chrono::milliseconds limit) const;

  // Sends the listing and decodes the reply. Throws HarbexError for a reply
  // that is not a model list (any status but 200, or an undecodable body)
  // and transport::TransportError when no reply arrives in time.
  ModelList listModels(transport::HttpClient& http,
                       std::chrono::milliseconds limit) const;

 private:
  HarbexSettings settings_;
};

// Sets the client up from the environment. An address that cannot be read
// at all stops the command with exit status 1 (util::Stop); missing
// credentials throw HarbexError("Username and password not set").
HarbexClient makeHarbexClient(const util::Environment& env);

// Adds the user-information header unless the request carries one already.
void addUserinfo(transport::HttpRequest& request, const std::string& value);

// `base` and `path` joined by one "/" and cleaned: empty and "." segments
// dropped, ".." taking the segment before it away.
std::string joinPath(std::string_view base, std::string_view path);

}  // namespace completion
