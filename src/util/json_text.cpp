/*
 * Writes JSON text in its compact wire form. appendJsonString quotes a string, copying runs of
 * plain ASCII whole and escaping everything else. formatJsonNumber prints a finite double.
 * writeJson walks a document with its own stack of frames and uses both of them for strings, keys
 * and floating-point values.
 */
#include "util/json_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

#include "util/utf8.h"

namespace util {

namespace {

constexpr char kLowerHexDigits[] = "0123456789abcdef";

void appendEscape(std::string& out, unsigned code) {
  out += "\\u";
  out += kLowerHexDigits[(code >> 12) & 0xf];
  out += kLowerHexDigits[(code >> 8) & 0xf];
  out += kLowerHexDigits[(code >> 4) & 0xf];
  out += kLowerHexDigits[code & 0xf];
}

// Printable ASCII that stands in a JSON string as it is.
bool isPlain(unsigned char c) {
  // `<`, `>` and `&` are left out so that they reach the escape below instead of being copied in a
  // run.
  return c >= 0x20 && c < 0x80 && c != '"' && c != '\\' && c != '<' &&
         c != '>' && c != '&';
}

}  // namespace

void appendJsonString(std::string& out, std::string_view text) {
  out += '"';
  std::size_t i = 0;
  while (i < text.size()) {
    // Runs of plain characters are copied whole.
    std::size_t plain = i;
    while (plain < text.size() &&
           isPlain(static_cast<unsigned char>(text[plain]))) {
      ++plain;
    }
    if (plain > i) {
      out.append(text, i, plain - i);
      i = plain;
      continue;
    }
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      std::uint32_t code = 0;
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
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '<':
      case '>':
      case '&':
        appendEscape(out, c);
        break;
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
  // Zero skips the formatting below, and its sign is kept, so negative zero prints "-0".
  if (value == 0) return std::signbit(value) ? "-0" : "0";
  double magnitude = std::fabs(value);
  // Outside 1e-6 to 1e21 the shortest scientific form is used; inside it, the shortest fixed form,
  // so 0.5 gives "0.5" and 2.0 gives "2".
  bool exponent = magnitude < 1e-6 || magnitude >= 1e21;
  char buffer[64];
  auto format =
      exponent ? std::chars_format::scientific : std::chars_format::fixed;
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, format);
  std::string text(buffer, end);
  // "1e-07" -> "1e-7"; positive exponents keep their two digits.
  std::size_t n = text.size();
  // For 1e-7, to_chars gives "1e-07" and n is 5, so the zero at index 3 is erased. An exponent
  // such as e-100 fails the 'e' check and is kept whole.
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

  // Scalars are written at once. An object or array writes its opening bracket and pushes a frame,
  // and the loop below then writes its children and its closing bracket.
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
    // The iterator is taken and advanced before the child is written, because pushing a frame can
    // reallocate the stack.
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
