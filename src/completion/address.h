// The training service's address as the user gives it in HARBEX_URL, split
// into the parts the client needs. The rules are those of common URL
// libraries: a scheme is a letter followed by letters, digits, "+", "-" or
// "." and a colon; an authority ("//user:password@host:port") follows only
// after "//"; anything else is a path. An address without a scheme is
// therefore read as a path, with an empty host.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace completion {

struct UserInfo {
  std::string user;      // percent-decoded
  std::string password;  // percent-decoded; may be empty
};

struct Address {
  std::string scheme;  // lower case; empty when the address has none
  std::optional<UserInfo> userInfo;
  std::string host;  // with the port, if any; empty for a path or opaque text
  std::string path;  // percent-decoded; empty when the address has none
};

// The address cannot be read at all: a control character, a malformed
// percent escape, an invalid port or host character, or a colon where
// neither a scheme nor a path may have one.
class AddressError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

Address parseAddress(std::string_view text);

}  // namespace completion
