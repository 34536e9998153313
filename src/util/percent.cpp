/*
 * Each byte is either copied or written as "%" with two capital hex digits; encodePathSegment
 * copies only unreserved characters, while encodePath also copies "/", ":", "@" and the
 * sub-delimiters.
 */
#include "util/percent.h"

namespace util {

namespace {

constexpr char kUpperHexDigits[] = "0123456789ABCDEF";

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
}

bool allowedInPath(unsigned char c) {
  return unreserved(c) || c == '/' || c == '!' || c == '$' || c == '&' ||
         c == '\'' || c == '(' || c == ')' || c == '*' || c == '+' ||
         c == ',' || c == ';' || c == '=' || c == ':' || c == '@';
}

void encodeByte(std::string& out, unsigned char c) {
  out += '%';
  // The high four bits pick the first digit and the low four the second, so byte 0x2F gives "%2F".
  out += kUpperHexDigits[c >> 4];
  out += kUpperHexDigits[c & 0xf];
}

}  // namespace

std::string encodePathSegment(std::string_view text) {
  // An empty text is not dots-only and stays empty; "..." becomes "%2E%2E%2E", and "a.b" keeps its
  // dot.
  bool dotsOnly =
      !text.empty() && text.find_first_not_of('.') == std::string_view::npos;
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (unreserved(c) && !(dotsOnly && c == '.')) {
      out += ch;
    } else {
      encodeByte(out, c);
    }
  }
  return out;
}

std::string encodePath(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (char ch : path) {
    auto c = static_cast<unsigned char>(ch);
    if (allowedInPath(c)) {
      out += ch;
    } else {
      encodeByte(out, c);
    }
  }
  return out;
}

}  // namespace util
