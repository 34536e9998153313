#include "util/json_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

namespace util {

namespace {

constexpr char kHex[] = "0123456789abcdef";

void appendEscape(std::string& out, unsigned code) {
  out += "\\u";
  out += kHex[(code >> 12) & 0xf];
  out += kHex[(code >> 8) & 0xf];
  out += kHex[(code >> 4) & 0xf];
  out += kHex[code & 0xf];
}

// Length of the valid UTF-8 sequence starting at s[i], or 0 when invalid.
std::size_t utf8Length(std::string_view s, std::size_t i, unsigned& code) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned c = byte(i);
  std::size_t n;
  unsigned min;
  if (c < 0x80) {
    code = c;
    return 1;
  } else if ((c & 0xe0) == 0xc0) {
    n = 2, code = c & 0x1f, min = 0x80;
  } else if ((c & 0xf0) == 0xe0) {
    n = 3, code = c & 0x0f, min = 0x800;
  } else if ((c & 0xf8) == 0xf0) {
    n = 4, code = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    unsigned b = byte(i + k);
    if ((b & 0xc0) != 0x80) return 0;
    code = (code << 6) | (b & 0x3f);
  }
  if (code < min || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) {
    return 0;
  }
  return n;
}

}  // namespace

void appendJsonString(std::string& out, std::string_view text) {
  out += '"';
  std::size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      unsigned code = 0;
      std::size_t n = utf8Length(text, i, code);
      if (n == 0) {
        out += "\\ufffd";
        ++i;
      } else if (code == 0x2028 || code == 0x2029) {
        appendEscape(out, code);
        i += n;
      } else {
        out.append(text.substr(i, n));
        i += n;
      }
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '<':
      case '>':
      case '&': appendEscape(out, c); break;
      default:
        if (c < 0x20) {
          appendEscape(out, c);
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  out += '"';
}

std::string formatJsonNumber(double value) {
  if (!std::isfinite(value)) {
    throw std::domain_error("unsupported value: " + std::to_string(value));
  }
  if (value == 0) return std::signbit(value) ? "-0" : "0";
  double magnitude = std::fabs(value);
  bool exponent = magnitude < 1e-6 || magnitude >= 1e21;
  char buffer[64];
  auto format = exponent ? std::chars_format::scientific : std::chars_format::fixed;
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, format);
  std::string text(buffer, end);
  // "1e-07" -> "1e-7"; positive exponents keep their two digits.
  std::size_t n = text.size();
  if (exponent && n >= 4 && text[n - 4] == 'e' && text[n - 3] == '-' &&
      text[n - 2] == '0') {
    text.erase(n - 2, 1);
  }
  return text;
}

std::string writeJson(const nlohmann::json& root) {
  std::string out;
  // Each frame: a container and the position of the next child.
  struct Frame {
    const nlohmann::json* node;
    nlohmann::json::const_iterator next;
    bool first;
  };
  std::vector<Frame> stack;

  auto writeScalarOrOpen = [&](const nlohmann::json& v) {
    switch (v.type()) {
      case nlohmann::json::value_t::object:
        out += '{';
        stack.push_back({&v, v.cbegin(), true});
        break;
      case nlohmann::json::value_t::array:
        out += '[';
        stack.push_back({&v, v.cbegin(), true});
        break;
      case nlohmann::json::value_t::string:
        appendJsonString(out, v.get_ref<const std::string&>());
        break;
      case nlohmann::json::value_t::boolean:
        out += v.get<bool>() ? "true" : "false";
        break;
      case nlohmann::json::value_t::number_integer:
        out += std::to_string(v.get<std::int64_t>());
        break;
      case nlohmann::json::value_t::number_unsigned:
        out += std::to_string(v.get<std::uint64_t>());
        break;
      case nlohmann::json::value_t::number_float:
        out += formatJsonNumber(v.get<double>());
        break;
      default:
        out += "null";
    }
  };

  writeScalarOrOpen(root);
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.node->cend()) {
      out += top.node->is_object() ? '}' : ']';
      stack.pop_back();
      continue;
    }
    if (!top.first) out += ',';
    top.first = false;
    auto it = top.next++;
    if (top.node->is_object()) {
      appendJsonString(out, it.key());
      out += ':';
    }
    writeScalarOrOpen(*it);  // may push and invalidate `top`
  }
  return out;
}

}  // namespace util
