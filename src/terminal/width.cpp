/*
 * Measures terminal text and escapes control characters in it. Escaping starts with needsEscape,
 * which skips printable ASCII eight bytes at a time and returns on the first byte that needs
 * escaping; only then does escapeControls rebuild the text byte by byte. stripColor and
 * displayWidth share colorSequenceLength, a wider colour shape than the fixed list that
 * visibleKeepingColors keeps.
 */
#include "terminal/width.h"

#include <utf8proc.h>

#include <cstdint>
#include <cstring>

namespace terminal {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Length of a colour sequence starting at text[i], matching
// \x1B\[([0-9]{1,2}(;[0-9]{1,2})?)?[m|K], or 0.
std::size_t colorSequenceLength(std::string_view text, std::size_t i) {
  // At least three bytes must remain from i: ESC, "[" and a final byte.
  if (i + 2 >= text.size() + 0 || text[i] != '\x1b' || text[i + 1] != '[') {
    return 0;
  }
  auto digits = [&](std::size_t at) {
    std::size_t n = 0;
    while (at + n < text.size() && n < 2 && isDigit(text[at + n])) ++n;
    return n;
  };
  auto final = [&](std::size_t at) {
    return at < text.size() &&
           (text[at] == 'm' || text[at] == '|' || text[at] == 'K');
  };
  std::size_t at = i + 2;
  // Longest match first: digits, then optionally ";" digits.
  std::size_t d1 = digits(at);
  if (d1 > 0) {
    std::size_t after = at + d1;
    if (after < text.size() && text[after] == ';') {
      std::size_t d2 = digits(after + 1);
      // For "\x1b[31;1m" at i = 0: d1 = 2, the ";" sits at 4, d2 = 1 and the "m" at 6 is final, so
      // the length is 4 + 1 + 1 + 1 = 7.
      if (d2 > 0 && final(after + 1 + d2)) return after + 1 + d2 + 1 - i;
    }
    if (final(after)) return after + 1 - i;
  }
  // With no digits, as in "\x1b[m", the length is 3; a parameter list without a final byte gives 0
  // and the caller treats the ESC as an ordinary byte.
  if (final(at)) return at + 1 - i;
  return 0;
}

// The sequences Colors writes: ESC "[" one of its parameter lists "m".
std::size_t ownColorSequenceLength(std::string_view text, std::size_t i) {
  static constexpr std::string_view kOwn[] = {
      "\x1b[0m",    "\x1b[1m",    "\x1b[31;1m",
      "\x1b[32;1m", "\x1b[35;1m", "\x1b[36;1m",
  };
  for (std::string_view own : kOwn) {
    // Only exact byte matches at i count; a sequence with other parameters, such as "\x1b[2J",
    // returns 0 and gets escaped.
    if (text.substr(i, own.size()) == own) return own.size();
  }
  return 0;
}

// Length of the valid UTF-8 sequence at text[i] and its code point, or 0.
std::size_t utf8At(std::string_view text, std::size_t i,
                   utf8proc_int32_t& code) {
  auto n = utf8proc_iterate(
      reinterpret_cast<const utf8proc_uint8_t*>(text.data() + i),
      static_cast<utf8proc_ssize_t>(text.size() - i), &code);
  // utf8proc_iterate returns a negative error for an invalid or truncated sequence, mapped here to
  // 0.
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

// Where the run of printable ASCII bytes (0x20 to 0x7E) that starts at
// text[i] ends, eight bytes at a time: the bytes most text consists of,
// which never need escaping.
std::size_t skipPrintableAscii(std::string_view text, std::size_t i) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  while (i + 8 <= text.size()) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    // A high bit set in `below`, `del` or `word` marks a byte under 0x20,
    // a 0x7F or a byte of 0x80 and up: one that needs a closer look.
    std::uint64_t below = (word - 0x20 * kOnes) & ~word;
    std::uint64_t flipped = word ^ (0x7F * kOnes);
    std::uint64_t del = (flipped - kOnes) & ~flipped;
    // The loop stops at the start of the first word holding a flagged byte, or when fewer than
    // eight bytes remain, and the caller checks from there byte by byte; for "hello world\n" the
    // first eight bytes pass and 8 is returned.
    if ((below | del | word) & kHigh) break;
    i += 8;
  }
  return i;
}

bool needsEscape(std::string_view text) {
  for (std::size_t i = skipPrintableAscii(text, 0); i < text.size();
       i = skipPrintableAscii(text, i)) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      // A carriage return counts here even before a line feed; escapeControls then keeps a CRLF as
      // it is.
      if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7f) return true;
      ++i;
      continue;
    }
    utf8proc_int32_t code = 0;
    std::size_t n = utf8At(text, i, code);
    if (n == 0) {
      // Invalid bytes of 0xA0 and up are left as they are, so only 0x80 to 0x9F force escaping.
      if (c <= 0x9f) return true;
      ++i;
      continue;
    }
    if (code >= 0x80 && code <= 0x9f) return true;
    i += n;
  }
  return false;
}

void appendHex(std::string& out, const char* prefix, unsigned value,
               int digits) {
  static const char kHex[] = "0123456789abcdef";
  out += prefix;
  // Most significant digit first: 0x9b with two digits gives "9b", code point 0x85 with four gives
  // "0085".
  for (int d = digits - 1; d >= 0; --d) out += kHex[(value >> (4 * d)) & 0xf];
}

std::string escapeControls(std::string_view text, bool keepOwnColors) {
  if (!needsEscape(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() + 16);
  for (std::size_t i = 0; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      // Own colour sequences are copied whole before the control check, which would otherwise
      // escape their ESC.
      if (c == '\x1b' && keepOwnColors) {
        if (std::size_t n = ownColorSequenceLength(text, i)) {
          out.append(text.substr(i, n));
          i += n;
          continue;
        }
      }
      bool crlf = c == '\r' && i + 1 < text.size() && text[i + 1] == '\n';
      // For example ESC followed by "[2J" comes out as the text \x1b[2J, so the terminal shows it
      // instead of clearing the screen.
      if ((c < 0x20 && c != '\t' && c != '\n' && !crlf) || c == 0x7f) {
        appendHex(out, "\\x", c, 2);
      } else {
        out += text[i];
      }
      ++i;
      continue;
    }
    utf8proc_int32_t code = 0;
    std::size_t n = utf8At(text, i, code);
    if (n == 0) {
      if (c <= 0x9f) {
        appendHex(out, "\\x", c, 2);
      } else {
        out += text[i];
      }
      ++i;
      continue;
    }
    if (code >= 0x80 && code <= 0x9f) {
      appendHex(out, "\\u", static_cast<unsigned>(code), 4);
    } else {
      out.append(text.substr(i, n));
    }
    i += n;
  }
  return out;
}

}  // namespace

std::string visible(std::string_view text) {
  return escapeControls(text, false);
}

std::string visibleKeepingColors(std::string_view text, bool colorsOn) {
  return escapeControls(text, colorsOn);
}

std::string stripColor(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '\x1b') {
      if (std::size_t n = colorSequenceLength(text, i)) {
        i += n;
        continue;
      }
    }
    out += text[i++];
  }
  return out;
}

bool printableAscii(std::string_view text) {
  // Only the bytes the eight-byte skip could not pass are checked one by one here.
  for (char c : text.substr(skipPrintableAscii(text, 0))) {
    if (c < 0x20 || c > 0x7e) return false;
  }
  return true;
}

std::size_t displayWidth(std::string_view text) {
  std::size_t width = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\x1b') {
      if (std::size_t n = colorSequenceLength(text, i)) {
        i += n;
        continue;
      }
    }
    if (c < 0x80) {
      // Control bytes and DEL take no column; every other ASCII byte takes one.
      width += (c >= 0x20 && c != 0x7f) ? 1 : 0;
      ++i;
      continue;
    }
    utf8proc_int32_t code = 0;
    auto n = utf8proc_iterate(
        reinterpret_cast<const utf8proc_uint8_t*>(text.data() + i),
        static_cast<utf8proc_ssize_t>(text.size() - i), &code);
    if (n <= 0) {
      width += 1;
      ++i;
      continue;
    }
    // utf8proc_charwidth gives 2 for wide East-Asian characters and 0 for combining marks, so "e"
    // followed by U+0301 counts 1.
    width += static_cast<std::size_t>(utf8proc_charwidth(code));
    i += static_cast<std::size_t>(n);
  }
  return width;
}

}  // namespace terminal
