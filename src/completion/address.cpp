#include "completion/address.h"

#include <algorithm>

namespace completion {

namespace {

// How strictly a part is decoded: a path, user information or fragment only
// needs well-formed escapes; a host (and an IPv6 zone) limits its characters.
enum class Part { Plain, Host, Zone };

bool isAlnum(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= '0' && c <= '9');
}

bool isHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') ||
         (c >= 'A' && c <= 'F');
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// ASCII characters a host (or an IPv6 zone) may hold unescaped: letters,
// digits, the unreserved marks, the sub-delimiters, ":" for the port and the
// brackets of an IPv6 literal.
bool allowedInHost(unsigned char c) {
  return isAlnum(c) ||
         std::string_view("-_.~!$&'()*+,;=:[]<>\"")
                 .find(static_cast<char>(c)) != std::string_view::npos;
}

[[noreturn]] void badEscape(std::string_view text, std::size_t at) {
  throw AddressError("invalid URL escape \"" + std::string(text.substr(at, 3)) +
                     "\"");
}

std::string decode(std::string_view text, Part part) {
  std::string out;
  out.reserve(text.size());
  bool hostLike = part == Part::Host || part == Part::Zone;
  for (std::size_t i = 0; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c == '%') {
      if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) {
        badEscape(text, i);
      }
      auto value = static_cast<unsigned char>(hexValue(text[i + 1]) * 16 +
                                              hexValue(text[i + 2]));
      bool percent = text.substr(i, 3) == "%25";
      // A host name may escape only bytes beyond ASCII; a zone only what a
      // host could hold unescaped, and blanks.
      if (part == Part::Host && value < 0x80 && !percent) {
        badEscape(text, i);
      }
      if (part == Part::Zone && !percent && value != ' ' &&
          !allowedInHost(value)) {
        badEscape(text, i);
      }
      out += static_cast<char>(value);
      i += 3;
      continue;
    }
    if (hostLike && c < 0x80 && !allowedInHost(c)) {
      throw AddressError("invalid character \"" + std::string(1, text[i]) +
                         "\" in host name");
    }
    out += text[i];
    ++i;
  }
  return out;
}

// ":" followed by digits only, or nothing.
bool validOptionalPort(std::string_view port) {
  if (port.empty()) return true;
  if (port[0] != ':') return false;
  return std::all_of(port.begin() + 1, port.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

bool validUserInfo(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char ch) {
    auto c = static_cast<unsigned char>(ch);
    return isAlnum(c) || std::string_view("-._:~!$&'()*+,;=%@").find(ch) !=
                             std::string_view::npos;
  });
}

std::string parseHost(std::string_view host) {
  if (!host.empty() && host[0] == '[') {
    auto close = host.rfind(']');
    if (close == std::string_view::npos) {
      throw AddressError("missing ']' in host");
    }
    if (!validOptionalPort(host.substr(close + 1))) {
      throw AddressError("invalid port \"" +
                         std::string(host.substr(close + 1)) + "\" after host");
    }
    // An IPv6 zone ("%25" and what follows, up to the bracket) may escape
    // more than the rest of the host.
    auto zone = host.substr(0, close).find("%25");
    if (zone != std::string_view::npos) {
      return decode(host.substr(0, zone), Part::Host) +
             decode(host.substr(zone, close - zone), Part::Zone) +
             decode(host.substr(close), Part::Host);
    }
  } else if (auto colon = host.rfind(':'); colon != std::string_view::npos) {
    if (!validOptionalPort(host.substr(colon))) {
      throw AddressError("invalid port \"" + std::string(host.substr(colon)) +
                         "\" after host");
    }
  }
  return decode(host, Part::Host);
}

void parseAuthority(std::string_view authority, Address& address) {
  auto at = authority.rfind('@');
  if (at == std::string_view::npos) {
    address.host = parseHost(authority);
    return;
  }
  address.host = parseHost(authority.substr(at + 1));
  std::string_view info = authority.substr(0, at);
  if (!validUserInfo(info)) throw AddressError("invalid userinfo");
  UserInfo user;
  if (auto colon = info.find(':'); colon != std::string_view::npos) {
    user.user = decode(info.substr(0, colon), Part::Plain);
    user.password = decode(info.substr(colon + 1), Part::Plain);
  } else {
    user.user = decode(info, Part::Plain);
  }
  address.userInfo = std::move(user);
}

// Splits off a scheme ("letter *( letter / digit / + / - / . ) :"). Text
// that does not start like one has no scheme and is returned whole.
std::string_view takeScheme(std::string_view text, std::string& scheme) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) continue;
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
      if (i == 0) return text;
      continue;
    }
    if (c == ':') {
      if (i == 0) throw AddressError("missing protocol scheme");
      scheme.assign(text.substr(0, i));
      for (char& ch : scheme) {
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
      }
      return text.substr(i + 1);
    }
    return text;
  }
  return text;
}

}  // namespace

Address parseAddress(std::string_view text) {
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7f) {
      throw AddressError("invalid control character in URL");
    }
  }
  Address address;
  std::string_view rest = text;
  if (auto hash = rest.find('#'); hash != std::string_view::npos) {
    decode(rest.substr(hash + 1), Part::Plain);  // checked, not kept
    rest = rest.substr(0, hash);
  }
  if (rest == "*") {
    address.path = "*";
    return address;
  }
  rest = takeScheme(rest, address.scheme);

  // The query is not needed; only its start matters.
  if (auto question = rest.find('?'); question != std::string_view::npos) {
    rest = rest.substr(0, question);
  }

  if (rest.empty() || rest[0] != '/') {
    // "scheme:opaque" has no host and no path.
    if (!address.scheme.empty()) return address;
    std::string_view segment = rest.substr(0, rest.find('/'));
    if (segment.find(':') != std::string_view::npos) {
      throw AddressError("first path segment in URL cannot contain colon");
    }
  }

  bool authority = rest.starts_with("//") &&
                   (!address.scheme.empty() || !rest.starts_with("///"));
  if (authority) {
    rest = rest.substr(2);
    auto slash = rest.find('/');
    parseAuthority(rest.substr(0, slash), address);
    rest = slash == std::string_view::npos ? std::string_view()
                                           : rest.substr(slash);
  }
  address.path = decode(rest, Part::Plain);
  return address;
}

}  // namespace completion
