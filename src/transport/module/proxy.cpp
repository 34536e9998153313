#include "transport/module/proxy.h"

#include <arpa/inet.h>
#include <openssl/evp.h>

#include <cstdint>
#include <cstring>

#include "transport/module/ws_url.h"

namespace transport::module {

namespace {

char lowerChar(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lowerChar(c);
  return out;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lowerChar(a[i]) != lowerChar(b[i])) return false;
  }
  return true;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Readable in a message: printable ASCII, anything else as '?'.
std::string printableText(std::string_view text, std::size_t max) {
  std::string out;
  for (char c : text.substr(0, max)) {
    auto u = static_cast<unsigned char>(c);
    out += u >= 32 && u < 127 ? c : '?';
  }
  if (text.size() > max) out += "...";
  return out;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = lowerChar(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string percentDecode(std::string_view text, std::string_view what,
                          std::string_view variable) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    int hi = i + 1 < text.size() ? hexValue(text[i + 1]) : -1;
    int lo = i + 2 < text.size() ? hexValue(text[i + 2]) : -1;
    if (hi < 0 || lo < 0) {
      throw ProxyError("the proxy address in " + std::string(variable) +
                       " has a badly percent-encoded " + std::string(what));
    }
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

bool usableHost(std::string_view host) {
  if (host.empty()) return false;
  for (unsigned char c : host) {
    if (c <= 32 || c >= 127) return false;
    if (std::strchr("/?#@[]\\%", c)) return false;
  }
  return true;
}

std::string base64(std::string_view data) {
  std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(data.data()),
                          static_cast<int>(data.size()));
  out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return out;
}

// The value of a variable as libcurl reads it: unset and empty are the same.
const char* setting(const EnvReader& env, const char* name) {
  const char* value = env(name);
  return value && *value ? value : nullptr;
}

// Whether `address` lies in `network`/`bits` (both of one family, as bytes);
// no prefix length (0) means the whole address, as in libcurl.
bool inNetwork(const unsigned char* address, const unsigned char* network,
               unsigned bits, unsigned width) {
  if (bits == 0) bits = width;
  if (bits > width) return false;
  unsigned whole = bits / 8;
  if (std::memcmp(address, network, whole) != 0) return false;
  unsigned left = bits % 8;
  if (left == 0) return true;
  auto mask = static_cast<unsigned char>(0xff << (8 - left));
  return (address[whole] & mask) == (network[whole] & mask);
}

bool addressMatches(std::string_view host, int family, std::string_view entry) {
  std::string text(entry);
  unsigned bits = 0;
  std::size_t slash = text.find('/');
  if (slash != std::string::npos) {
    std::string_view digits = std::string_view(text).substr(slash + 1);
    if (digits.empty() || digits.size() > 3) return false;
    for (char c : digits) {
      if (c < '0' || c > '9') return false;
      bits = bits * 10 + static_cast<unsigned>(c - '0');
    }
    text.resize(slash);
  }
  if (family == AF_INET6 && text.size() > 2 && text.front() == '[' &&
      text.back() == ']') {
    text = text.substr(1, text.size() - 2);
  }
  unsigned char address[16], network[16];
  if (::inet_pton(family, std::string(host).c_str(), address) != 1 ||
      ::inet_pton(family, text.c_str(), network) != 1) {
    return false;
  }
  return inNetwork(address, network, bits, family == AF_INET ? 32 : 128);
}

bool nameMatches(std::string_view name, std::string_view entry) {
  if (!entry.empty() && entry.back() == '.') entry.remove_suffix(1);
  if (!entry.empty() && entry.front() == '.') entry.remove_prefix(1);
  if (entry.empty()) return false;
  if (entry.size() == name.size()) return equalsIgnoreCase(entry, name);
  if (entry.size() > name.size()) return false;
  std::size_t start = name.size() - entry.size();
  return name[start - 1] == '.' && equalsIgnoreCase(name.substr(start), entry);
}

}  // namespace

bool noProxyMatches(std::string_view host, std::string_view list) {
  if (host.empty() || list.empty()) return false;
  if (list == "*") return true;
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  unsigned char scratch[16];
  std::string hostText(host);
  int family = 0;
  if (::inet_pton(AF_INET, hostText.c_str(), scratch) == 1) {
    family = AF_INET;
  } else if (::inet_pton(AF_INET6, hostText.c_str(), scratch) == 1) {
    family = AF_INET6;
  } else if (host.back() == '.') {
    host.remove_suffix(1);
  }
  std::size_t at = 0;
  while (at < list.size()) {
    while (at < list.size() && (isBlank(list[at]) || list[at] == ',')) ++at;
    std::size_t start = at;
    while (at < list.size() && !isBlank(list[at]) && list[at] != ',') ++at;
    std::string_view entry = list.substr(start, at - start);
    if (entry.empty()) continue;
    bool match = family ? addressMatches(hostText, family, entry)
                        : nameMatches(host, entry);
    if (match) return true;
  }
  return false;
}

namespace {

struct KnownScheme {
  const char* name;
  ProxyKind kind;
};
constexpr KnownScheme kProxySchemes[] = {
    {"http", ProxyKind::Http},     {"https", ProxyKind::Https},
    {"socks4", ProxyKind::Socks4}, {"socks4a", ProxyKind::Socks4},
    {"socks5", ProxyKind::Socks5}, {"socks5h", ProxyKind::Socks5h},
};

}  // namespace

std::string Proxy::asHttp() const {
  return "http://" + display.substr(display.find("://") + 3);
}

std::string Proxy::asHttps() const {
  return "https://" + display.substr(display.find("://") + 3);
}

Proxy parseProxyUrl(std::string_view url, std::string_view variable) {
  std::string where(variable);
  std::string_view rest = url;
  while (!rest.empty() && isBlank(rest.front())) rest.remove_prefix(1);
  while (!rest.empty() && isBlank(rest.back())) rest.remove_suffix(1);
  std::size_t schemeEnd = rest.find("://");
  std::string scheme = "http";
  if (schemeEnd != std::string_view::npos) {
    scheme = lowered(rest.substr(0, schemeEnd));
    rest.remove_prefix(schemeEnd + 3);
  }
  const KnownScheme* known = nullptr;
  for (const KnownScheme& candidate : kProxySchemes) {
    if (scheme == candidate.name) known = &candidate;
  }
  if (!known) {
    // Only the scheme is quoted: the rest may hold a password.
    throw ProxyError("the proxy in " + where + " is a " +
                     printableText(scheme, 20) +
                     ":// proxy, which is not known; write it as "
                     "http://host:port");
  }
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));

  Proxy proxy;
  proxy.kind = known->kind;
  proxy.scheme = scheme;
  proxy.variable = where;
  std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    std::string_view userinfo = authority.substr(0, at);
    authority.remove_prefix(at + 1);
    std::size_t colon = userinfo.find(':');
    proxy.user = percentDecode(userinfo.substr(0, colon), "user name", where);
    if (colon != std::string_view::npos) {
      proxy.password =
          percentDecode(userinfo.substr(colon + 1), "password", where);
    }
  }

  std::string_view host, port;
  bool bracketed = !authority.empty() && authority.front() == '[';
  if (bracketed) {
    std::size_t close = authority.find(']');
    if (close == std::string_view::npos) {
      throw ProxyError("the proxy address in " + where +
                       " has an unclosed IPv6 address");
    }
    host = authority.substr(1, close - 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') {
        throw ProxyError("the proxy address in " + where +
                         " has an invalid host");
      }
      port = after.substr(1);
    }
    unsigned char scratch[16];
    if (::inet_pton(AF_INET6, std::string(host).c_str(), scratch) != 1) {
      throw ProxyError("the proxy address in " + where +
                       " has an invalid IPv6 address");
    }
  } else {
    std::size_t colon = authority.find(':');
    host = authority.substr(0, colon);
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
  }
  if (!usableHost(host) && !bracketed) {
    throw ProxyError("the proxy address in " + where + " names no usable host");
  }
  if (!port.empty() && !validPort(port)) {
    throw ProxyError("the proxy address in " + where + " has an invalid port");
  }
  proxy.host = std::string(host);
  if (port.empty()) port = proxy.kind == ProxyKind::Https ? "443" : "1080";
  proxy.port = std::string(port);
  proxy.display = scheme + "://" +
                  (bracketed ? "[" + proxy.host + "]" : proxy.host) + ":" +
                  proxy.port;
  return proxy;
}

std::optional<Proxy> requestProxy(std::string_view scheme,
                                  std::string_view host, const EnvReader& env) {
  const char* noProxy = setting(env, "no_proxy");
  if (!noProxy) noProxy = setting(env, "NO_PROXY");
  if (noProxy && noProxyMatches(host, noProxy)) return std::nullopt;
  bool plain = equalsIgnoreCase(scheme, "http");
  const char* https[] = {"https_proxy", "HTTPS_PROXY", "all_proxy",
                         "ALL_PROXY"};
  const char* http[] = {"http_proxy", "all_proxy", "ALL_PROXY", nullptr};
  for (const char* name : plain ? http : https) {
    if (!name) break;
    if (const char* value = setting(env, name)) {
      return parseProxyUrl(value, name);
    }
  }
  return std::nullopt;
}

std::optional<Proxy> streamProxy(std::string_view host, const EnvReader& env) {
  std::optional<Proxy> proxy = requestProxy("https", host, env);
  if (!proxy || proxy->kind == ProxyKind::Http ||
      proxy->kind == ProxyKind::Socks5 || proxy->kind == ProxyKind::Socks5h) {
    return proxy;
  }
  throw ProxyError("the proxy in " + proxy->variable + " is a " +
                   proxy->scheme +
                   ":// proxy; streams can only go through an http://, "
                   "socks5:// or socks5h:// proxy");
}

std::string connectRequest(const Proxy& proxy, std::string_view host,
                           std::string_view port) {
  std::string authority = host.find(':') != std::string_view::npos
                              ? std::string("[").append(host).append("]")
                              : std::string(host);
  authority += ':';
  authority += port;
  std::string request =
      "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n";
  if (proxy.user) {
    request += "Proxy-Authorization: Basic " +
               base64(*proxy.user + ":" + proxy.password) + "\r\n";
  }
  return request + "\r\n";
}

void checkConnectReply(const Proxy& proxy, std::string_view target,
                       std::string_view head) {
  std::string_view line = head.substr(0, head.find("\r\n"));
  // "HTTP/1.1 200 Connection established"
  bool http = line.size() >= 12 && line.substr(0, 5) == "HTTP/" &&
              line.find(' ') != std::string_view::npos;
  std::string_view rest =
      http ? line.substr(line.find(' ') + 1) : std::string_view();
  bool digits = rest.size() >= 3 && rest[0] >= '1' && rest[0] <= '5' &&
                rest[1] >= '0' && rest[1] <= '9' && rest[2] >= '0' &&
                rest[2] <= '9' && (rest.size() == 3 || rest[3] == ' ');
  std::string lead =
      "the proxy " + proxy.display + " (from " + proxy.variable + ")";
  if (!digits) {
    throw TunnelRefused(lead + " gave an answer to the tunnel request for " +
                            std::string(target) + " that is not HTTP: '" +
                            printableText(line, 80) + "'",
                        0);
  }
  if (rest[0] == '2') return;
  std::string status(rest.substr(0, 3));
  std::string reason;
  if (rest.size() > 4) {
    reason = ' ';
    reason += printableText(rest.substr(4), 80);
  }
  std::string text = lead + " refused the tunnel to " + std::string(target) +
                     ": HTTP " + status + reason;
  if (status == "407") {
    text +=
        proxy.user
            ? " (it did not accept the credentials in " + proxy.variable + ")"
            : " (it wants credentials: give them in " + proxy.variable +
                  " as http://user:password@host:port)";
  }
  throw TunnelRefused(text, std::stol(status));
}

}  // namespace transport::module

namespace transport::module {

namespace {

constexpr char kSocksVersion = 5;
constexpr char kNoAuthentication = 0;
constexpr char kUserPassword = 2;
constexpr unsigned char kNoAcceptableMethod = 0xff;

std::string proxyLead(const Proxy& proxy) {
  return "the proxy " + proxy.display + " (from " + proxy.variable + ")";
}

[[noreturn]] void notSocks(const Proxy& proxy) {
  throw ProxyMismatch(
      proxyLead(proxy) + " did not answer as a SOCKS5 proxy",
      "if it is an HTTP proxy, write its address as " + proxy.asHttp());
}

std::string socksReplyText(unsigned char code) {
  static const char* const texts[] = {
      "succeeded",
      "general SOCKS server failure",
      "connection not allowed by ruleset",
      "network unreachable",
      "host unreachable",
      "connection refused",
      "TTL expired",
      "command not supported",
      "address type not supported",
  };
  if (code < sizeof texts / sizeof texts[0]) return texts[code];
  return "reply " + std::to_string(code);
}

}  // namespace

bool looksLikeTls(std::string_view bytes) {
  // A record: its type (alert 21, handshake 22), then version 3.x.
  return bytes.size() >= 2 && (bytes[0] == 21 || bytes[0] == 22) &&
         bytes[1] == 3;
}

std::string socksGreeting(const Proxy& proxy) {
  std::string out{kSocksVersion};
  if (proxy.user) {
    out += {2, kNoAuthentication, kUserPassword};
  } else {
    out += {1, kNoAuthentication};
  }
  return out;
}

bool checkSocksChoice(const Proxy& proxy, std::string_view answer) {
  if (answer.size() != 2 || answer[0] != kSocksVersion) notSocks(proxy);
  auto method = static_cast<unsigned char>(answer[1]);
  if (method == kNoAuthentication) return false;
  if (method == kUserPassword && proxy.user) return true;
  if (method == kNoAcceptableMethod || method == kUserPassword) {
    throw TunnelRefused(
        proxyLead(proxy) +
            (proxy.user
                 ? " accepts none of the ways to log in offered"
                 : " wants credentials: give them in " + proxy.variable +
                       " as " + proxy.scheme + "://user:password@host:port"),
        0);
  }
  notSocks(proxy);
}

std::string socksLogin(const Proxy& proxy) {
  const std::string user = proxy.user.value_or("");
  if (user.empty() || user.size() > 255 || proxy.password.size() > 255) {
    throw ProxyError("the user name or password of the proxy in " +
                     proxy.variable +
                     " is empty or longer than a SOCKS5 proxy accepts "
                     "(255 bytes)");
  }
  std::string out{1, static_cast<char>(user.size())};
  out += user;
  out += static_cast<char>(proxy.password.size());
  out += proxy.password;
  return out;
}

void checkSocksLogin(const Proxy& proxy, std::string_view answer) {
  if (answer.size() != 2 || answer[0] != 1) notSocks(proxy);
  if (answer[1] != 0) {
    throw TunnelRefused(proxyLead(proxy) +
                            " did not accept the credentials in " +
                            proxy.variable,
                        0);
  }
}

std::string socksConnect(const Proxy& proxy, std::string_view host,
                         std::string_view port) {
  std::string out{kSocksVersion, 1, 0};
  unsigned char address[16];
  std::string hostText(host);
  if (::inet_pton(AF_INET, hostText.c_str(), address) == 1) {
    out += 1;
    out.append(reinterpret_cast<const char*>(address), 4);
  } else if (::inet_pton(AF_INET6, hostText.c_str(), address) == 1) {
    out += 4;
    out.append(reinterpret_cast<const char*>(address), 16);
  } else {
    if (host.empty() || host.size() > 255) {
      throw ProxyError("the host name '" + printableText(host, 80) +
                       "' is too long to ask " + proxyLead(proxy) + " for");
    }
    out += 3;
    out += static_cast<char>(host.size());
    out += host;
  }
  unsigned number = 0;
  for (char c : port) number = number * 10 + static_cast<unsigned>(c - '0');
  out += static_cast<char>((number >> 8) & 0xff);
  out += static_cast<char>(number & 0xff);
  return out;
}

std::size_t socksReplyLength(const Proxy& proxy, std::string_view head) {
  if (head.size() < 5 || head[0] != kSocksVersion) notSocks(proxy);
  switch (head[3]) {
    case 1:
      return 4 + 4 + 2;
    case 4:
      return 4 + 16 + 2;
    case 3:
      return 4 + 1 + static_cast<unsigned char>(head[4]) + 2;
    default:
      notSocks(proxy);
  }
}

void checkSocksReply(const Proxy& proxy, std::string_view target,
                     std::string_view answer) {
  if (answer.size() < 2 || answer[0] != kSocksVersion) notSocks(proxy);
  auto code = static_cast<unsigned char>(answer[1]);
  if (code == 0) return;
  throw TunnelRefused(proxyLead(proxy) + " refused the tunnel to " +
                          std::string(target) + ": " + socksReplyText(code),
                      0);
}

}  // namespace transport::module
