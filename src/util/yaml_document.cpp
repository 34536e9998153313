// YAML to the generic document: mappings become objects (keys must be
// texts), sequences lists, and plain scalars are typed as YAML reads them.
//
// The text is read by libfyaml, a parser that refuses what is not YAML
// (docs/RELIABILITY.md has its figures against the yaml-test-suite corpus),
// and the value is built here from its event stream, without recursion:
// nesting is capped as the events arrive, and aliases are expanded at the
// end within a budget of nodes and text.
#include "util/yaml_document.h"

#include <libfyaml.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "util/json_parse.h"
#include "util/utf8.h"
#include "util/yaml_events.h"

namespace util {

namespace {

using util::appendUtf8;
using util::utf8Length;

constexpr const char* kStrTag = "tag:yaml.org,2002:str";
// Aliases can make a small file expand into a huge document; stop well
// before memory runs out: at this many nodes (mapping keys not counted)...
constexpr std::size_t kMaxNodes = 5'000'000;
// ... or this many bytes of texts (keys and scalars) once expanded.
constexpr std::size_t kMaxExpandedTextBytes = 128u << 20;

// --- Scalars: the typing of plain scalars -------------------------------

bool isNull(const std::string& s) {
  return s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL";
}

std::optional<bool> asBool(const std::string& s) {
  static const char* const yes[] = {"true", "True", "TRUE", "yes", "Yes",
                                    "YES",  "on",   "On",   "ON"};
  static const char* const no[] = {"false", "False", "FALSE", "no", "No",
                                   "NO",    "off",   "Off",   "OFF"};
  for (const char* t : yes)
    if (s == t) return true;
  for (const char* t : no)
    if (s == t) return false;
  return std::nullopt;
}

bool allOf(std::string_view s, bool (*pred)(char)) {
  if (s.empty()) return false;
  for (char c : s)
    if (!pred(c)) return false;
  return true;
}

bool isDec(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) {
  return isDec(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool isOct(char c) { return c >= '0' && c <= '7'; }

std::optional<nlohmann::json> asInteger(const std::string& s) {
  std::string_view v(s);
  bool negative = false;
  if (!v.empty() && (v[0] == '-' || v[0] == '+')) {
    negative = v[0] == '-';
    v.remove_prefix(1);
  }
  int base = 10;
  if (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X') &&
      allOf(v.substr(2), isHex)) {
    base = 16;
    v.remove_prefix(2);
  } else if (v.size() > 2 && v[0] == '0' && (v[1] == 'o' || v[1] == 'O') &&
             allOf(v.substr(2), isOct)) {
    base = 8;
    v.remove_prefix(2);
  } else if (!allOf(v, isDec)) {
    return std::nullopt;
  }
  std::uint64_t magnitude = 0;
  auto [end, ec] =
      std::from_chars(v.data(), v.data() + v.size(), magnitude, base);
  if (ec != std::errc() || end != v.data() + v.size())
    return std::nullopt;  // too large
  if (!negative) {
    if (magnitude <=
        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return nlohmann::json(static_cast<std::int64_t>(magnitude));
    }
    return nlohmann::json(magnitude);
  }
  if (magnitude <=
      static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) +
          1) {
    return nlohmann::json(static_cast<std::int64_t>(0 - magnitude));
  }
  return std::nullopt;
}

std::optional<double> asFloat(const std::string& s) {
  std::string_view v(s);
  std::string_view body = v;
  if (!body.empty() && (body[0] == '-' || body[0] == '+'))
    body.remove_prefix(1);
  if (body == ".inf" || body == ".Inf" || body == ".INF") {
    return v[0] == '-' ? -HUGE_VAL : HUGE_VAL;
  }
  if (v == ".nan" || v == ".NaN" || v == ".NAN") return std::nan("");
  // [0-9]* ( . [0-9]* )? ( [eE] [-+]? [0-9]+ )? with at least one digit
  std::size_t i = 0, digits = 0;
  while (i < body.size() && isDec(body[i])) ++i, ++digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && isDec(body[i])) ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '-' || body[i] == '+')) ++i;
    std::size_t expDigits = 0;
    while (i < body.size() && isDec(body[i])) ++i, ++expDigits;
    if (expDigits == 0) return std::nullopt;
  }
  if (i != body.size()) return std::nullopt;
  std::string plain(v[0] == '+' ? v.substr(1) : v);
  double out = 0;
  auto [end, ec] =
      std::from_chars(plain.data(), plain.data() + plain.size(), out);
  if (ec == std::errc::result_out_of_range)
    return v[0] == '-' ? -HUGE_VAL : HUGE_VAL;
  if (ec != std::errc() || end != plain.data() + plain.size())
    return std::nullopt;
  return out;
}

// `tag` is the scalar's resolved tag; a scalar without one has "?" when it
// is plain and "!" otherwise (quoted or a block), as YAML's non-specific
// tags go.
nlohmann::json scalar(const std::string& value, const std::string& tag) {
  if (tag == "!" || tag == kStrTag)
    return value;  // quoted or explicitly a text
  if (isNull(value)) return nullptr;
  if (auto b = asBool(value)) return *b;
  if (auto i = asInteger(value)) return *i;
  if (auto f = asFloat(value)) return *f;
  return value;
}

// What a key that is not a text reads as, for the message.
std::string kindOf(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return "a boolean";
    case nlohmann::json::value_t::object:
      return "a mapping";
    case nlohmann::json::value_t::array:
      return "a list";
    default:
      return "a number";
  }
}

// --- The text handed to the parser --------------------------------------

// A YAML stream may be UTF-16 or UTF-32 (YAML 1.2, 5.2): told by a byte
// order mark or by the zero bytes around the first character, which is
// ASCII. Such a text comes back as UTF-8 (without the mark); a unit that is
// not a character (a lone surrogate, a value past U+10FFFF, bytes left over
// at the end) makes the whole text invalid. Any other text is left as it is.
bool decodeWideText(std::string_view text, std::string& out) {
  auto at = [&](std::size_t i) -> int {
    return i < text.size() ? static_cast<unsigned char>(text[i]) : -1;
  };
  auto ascii = [](int c) { return c > 0 && c < 0x80; };
  std::size_t unit = 0;  // 2 or 4 bytes
  bool big = false;
  std::size_t start = 0;
  if (at(0) == 0 && at(1) == 0 && at(2) == 0xfe && at(3) == 0xff) {
    unit = 4, big = true, start = 4;
  } else if (at(0) == 0 && at(1) == 0 && at(2) == 0 && ascii(at(3))) {
    unit = 4, big = true;
  } else if (at(0) == 0xff && at(1) == 0xfe && at(2) == 0 && at(3) == 0) {
    unit = 4, start = 4;
  } else if (ascii(at(0)) && at(1) == 0 && at(2) == 0 && at(3) == 0) {
    unit = 4;
  } else if (at(0) == 0xfe && at(1) == 0xff) {
    unit = 2, big = true, start = 2;
  } else if (at(0) == 0 && ascii(at(1))) {
    unit = 2, big = true;
  } else if (at(0) == 0xff && at(1) == 0xfe) {
    unit = 2, start = 2;
  } else if (ascii(at(0)) && at(1) == 0) {
    unit = 2;
  } else {
    return false;
  }
  if ((text.size() - start) % unit != 0)
    throw YamlError("a UTF-16 or UTF-32 text cut short");
  auto read = [&](std::size_t i) {
    std::uint32_t value = 0;
    for (std::size_t k = 0; k < unit; ++k) {
      std::uint32_t byte =
          static_cast<unsigned char>(text[i + (big ? k : unit - 1 - k)]);
      value = (value << 8) | byte;
    }
    return value;
  };
  out.clear();
  out.reserve(text.size());
  for (std::size_t i = start; i < text.size(); i += unit) {
    std::uint32_t code = read(i);
    if (unit == 2 && code >= 0xd800 && code <= 0xdbff &&
        i + 2 * unit <= text.size()) {
      std::uint32_t low = read(i + unit);
      if (low >= 0xdc00 && low <= 0xdfff) {
        code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
        i += unit;
      }
    }
    if (code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) {
      throw YamlError("a UTF-16 or UTF-32 unit that is not a character");
    }
    appendUtf8(out, code);
  }
  return true;
}

// The parser reads UTF-8 only, and the reader has always let bytes that
// are not UTF-8 through into texts, where the JSON writer turns each into
// "\ufffd". So each such byte stands in for the parser as a private-use
// character (a block of 128 in plane 16 that the text does not use, raw
// or as an escape), and is put back in every text read.
class StrayBytes {
 public:
  // The text for the parser, or nullopt when it has no stray byte.
  std::optional<std::string> replace(std::string_view text) {
    std::vector<std::size_t> stray;
    std::uint32_t code = 0;
    for (std::size_t i = 0; i < text.size();) {
      std::size_t n = utf8Length(text, i, code);
      if (n == 0) {
        stray.push_back(i++);
      } else {
        i += n;
      }
    }
    if (stray.empty()) return std::nullopt;
    if (!chooseBlock(text))
      throw YamlError("no private-use block left for stray bytes");
    std::string out;
    out.reserve(text.size() + 3 * stray.size());
    std::size_t from = 0;
    for (std::size_t i : stray) {
      out.append(text.substr(from, i - from));
      appendUtf8(out, base_ + static_cast<unsigned char>(text[i]));
      from = i + 1;
    }
    out.append(text.substr(from));
    active_ = true;
    return out;
  }

  // Puts the stray bytes back into a text read from the parser.
  void restore(std::string& s) const {
    if (!active_) return;
    // Only a text with the first byte of a plane-16 character can hold one.
    const char lead = static_cast<char>(0xf0 | (base_ >> 18));
    if (s.find(lead) == std::string::npos) return;
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
      std::uint32_t code = 0;
      std::size_t n = utf8Length(s, i, code);
      if (n == 4 && code >= base_ + 0x80 && code <= base_ + 0xff) {
        out += static_cast<char>(code - base_);
      } else {
        out.append(s, i, n ? n : 1);
      }
      i += n ? n : 1;
    }
    s = std::move(out);
  }

 private:
  // A block none of whose characters the text holds, raw or as an escape
  // (\U0010XX.., or a surrogate pair \uDBxx\uDCyy in double quotes).
  bool chooseBlock(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
      c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    for (std::uint32_t block = 0x10f000; block >= 0x100000; block -= 0x1000) {
      char escape[8], high[8];
      std::snprintf(escape, sizeof escape, "%06x", block >> 8);  // "0010f0"
      std::snprintf(high, sizeof high, "%04x",
                    0xd800 + ((block + 0x80 - 0x10000) >> 10));
      if (lower.find(escape) != std::string::npos ||
          lower.find(high) != std::string::npos) {
        continue;
      }
      bool used = false;
      std::uint32_t code = 0;
      for (std::size_t i = 0; i < text.size() && !used;) {
        std::size_t n = utf8Length(text, i, code);
        used = n == 4 && code >= block + 0x80 && code <= block + 0xff;
        i += n ? n : 1;
      }
      if (!used) {
        base_ = block;
        return true;
      }
    }
    return false;
  }

  std::uint32_t base_ = 0;
  bool active_ = false;
};

// --- The value, built from the events -------------------------------------

using Json = nlohmann::json;

// What an anchor names: its value (in which aliases are still
// placeholders) and what it adds to the document each time it is used.
struct Anchored {
  Json value;
  std::size_t nodes = 0;
  std::size_t textBytes = 0;
  int height = 0;  // levels of nesting; 0 for a scalar
};

class Builder {
 public:
  Builder(std::string_view text, const StrayBytes& stray, int maxDepth)
      : text_(text), stray_(stray), maxDepth_(maxDepth) {}

  void onEvent(fy_event* event) {
    noteContentEnd(event);
    if (event->type == FYET_STREAM_END) checkTrailingDirectives();
    if (documents_ > 1) return laterDocument(event);
    if (emptyKey_ && lineOf(event)) keyError("", lineOf(event), "null");
    switch (event->type) {
      case FYET_DOCUMENT_START:
        ++documents_;
        implicitStart_ = fy_event_is_implicit(event);
        break;
      case FYET_MAPPING_START:
        open(event, true, event->mapping_start.anchor,
             event->mapping_start.tag);
        break;
      case FYET_SEQUENCE_START:
        open(event, false, event->sequence_start.anchor,
             event->sequence_start.tag);
        break;
      case FYET_MAPPING_END:
      case FYET_SEQUENCE_END:
        close();
        break;
      case FYET_SCALAR:
        onScalar(event);
        break;
      case FYET_ALIAS:
        onAlias(event);
        break;
      default:
        break;
    }
  }

  // The document, once the stream has ended without a parse error.
  Json finish() {
    if (emptyKey_) keyError("", lastLine_, "null");
    if (error_) std::rethrow_exception(error_);
    if (documents_ == 0) return nullptr;  // no document at all: comments only
    expand(root_);
    return std::move(root_);
  }

 private:
  // Every open collection, built or not.
  struct Open {
    bool mapping = false;
    bool block = false;
    int column = 0;           // of its first entry
    bool awaitingKey = true;  // mappings: the next node is a key
    bool pair = false;        // a mapping of one pair in a flow list, "[a: b]"
    std::string anchor;
  };
  // A collection being built.
  struct Frame {
    Json value;
    std::string key;  // mappings: the key of the value to come
    std::size_t nodesBefore = 0, textBytesBefore = 0;
    int childHeight = 0;
  };

  // Errors of conversion are kept until the stream ends: an error of syntax
  // further on is reported instead, as it was when the whole document was
  // parsed before its conversion. Building stops at the first one; the
  // events are still followed for syntax, nesting and anchors.
  void fail(std::exception_ptr error) {
    if (!error_) error_ = std::move(error);
    emptyKey_ = false;
  }
  bool building() const { return !error_ && !emptyKey_; }

  // Where the last thing read ends: a text, an alias, the end of a flow
  // collection, an explicit start or end of a document.
  void noteContentEnd(fy_event* event) {
    if (implicitStart_) {
      // A document without "---" has no directives: a "%" line before its
      // first node is a directive the parser let go without a word.
      const fy_mark* start = fy_event_start_mark(event);
      if (start && start->input_pos <= text_.size()) {
        checkDirectives(contentEnd_, start->input_pos);
        implicitStart_ = false;
      }
    }
    bool content = false;
    switch (event->type) {
      case FYET_SCALAR:
      case FYET_ALIAS:
        content = true;
        break;
      case FYET_MAPPING_END:
      case FYET_SEQUENCE_END:
        content = fy_event_get_node_style(event) == FYNS_FLOW;
        break;
      case FYET_DOCUMENT_START:
      case FYET_DOCUMENT_END:
        content = !fy_event_is_implicit(event);
        break;
      default:
        break;
    }
    const fy_mark* end = content ? fy_event_end_mark(event) : nullptr;
    if (end && end->input_pos > contentEnd_) contentEnd_ = end->input_pos;
  }

  // A directive ("%...") after the last document belongs to none: the
  // parser let it, and any text after it, go without a word.
  void checkTrailingDirectives() const {
    checkDirectives(contentEnd_, text_.size());
  }

  // Refuses a line that starts with "%" in text_[from, to), from the first
  // line that starts there.
  void checkDirectives(std::size_t from, std::size_t to) const {
    to = std::min(to, text_.size());
    std::size_t at = from;
    if (at > 0 && at <= to && text_[at - 1] != '\n') {
      at = text_.find('\n', at);  // the rest of the last line read
      if (at == std::string_view::npos) return;
      ++at;
    }
    while (at < to) {
      if (text_[at] == '%')
        throw YamlError("a directive without a document start");
      at = text_.find('\n', at);
      if (at == std::string_view::npos) return;
      ++at;
    }
  }

  // The line (from 1) where the node of `event` starts, or 0 when it has
  // no place of its own (an empty node).
  static int lineOf(fy_event* event) {
    const fy_mark* mark = fy_event_start_mark(event);
    if (event->type == FYET_SCALAR) {
      for (fy_token* property : {event->scalar.anchor, event->scalar.tag}) {
        const fy_mark* other =
            property ? fy_token_start_mark(property) : nullptr;
        if (other && (!mark || mark->line < 0 || other->line < mark->line))
          mark = other;
      }
    }
    return mark && mark->line >= 0 ? mark->line + 1 : 0;
  }

  int noteLine(fy_event* event) {
    int line = lineOf(event);
    if (line) lastLine_ = line;
    return line;
  }

  std::string text(fy_token* token) const {
    std::size_t length = 0;
    const char* p = token ? fy_token_get_text(token, &length) : nullptr;
    std::string out = p ? std::string(p, length) : std::string();
    stray_.restore(out);
    return out;
  }

  // An empty node comes as a scalar without a token, plain.
  static bool plain(fy_token* value) {
    return !value || fy_token_scalar_style(value) == FYSS_PLAIN;
  }

  // An error at a mark of the parser's (counted from 0), or without a
  // place.
  static YamlError errorAt(const char* what, const fy_mark* mark) {
    if (!mark) return YamlError(what);
    return YamlError(what, mark->line + 1, mark->column + 1);
  }

  static int columnOf(fy_token* token, int shift = 0) {
    const fy_mark* mark = token ? fy_token_start_mark(token) : nullptr;
    return mark ? mark->column - shift : std::numeric_limits<int>::max();
  }

  // The column of the nearest block collection around, -1 at the top.
  int blockColumn() const {
    for (auto open = open_.rbegin(); open != open_.rend(); ++open) {
      if (open->block) return open->column;
    }
    return -1;
  }

  // A node begins: whether it is a mapping key. Checks its indentation,
  // which the parser lets through in two cases. In a block collection at
  // column n, a node that starts a line must be indented more than n (a
  // block list that is the value of a mapping entry may start at n):
  // "a:\nb" and "-\nb" are not YAML, and the parser read them as {a: b}
  // and [b]. And inside flow, every line must be indented more than the
  // block collection around: the parser read "- [a\nb]" as [["a b"]].
  bool beginNode(fy_event* event, fy_token* anchor, fy_token* tag,
                 bool blockList) {
    if (open_.empty()) return false;
    const Open& parent = open_.back();
    bool key = parent.mapping && parent.awaitingKey;
    if (parent.block && key) return key;  // the parser checks block keys
    int allowed = !parent.block                 ? blockColumn() + 1
                  : parent.mapping && blockList ? parent.column
                                                : parent.column + 1;
    fy_token* main = fy_event_get_token(event);
    int shift = 0;
    if (event->type == FYET_SCALAR && main) {
      auto style = fy_token_scalar_style(main);
      // A quoted text's token starts after its quote; a block text's, at
      // the line after its indicator, whose indentation the parser checks.
      if (style == FYSS_SINGLE_QUOTED || style == FYSS_DOUBLE_QUOTED) shift = 1;
      if (style == FYSS_LITERAL || style == FYSS_FOLDED) main = nullptr;
      if (!parent.block && main) checkLines(main, allowed);
    }
    // An anchor's token starts after its "&".
    int column =
        std::min({columnOf(anchor, 1), columnOf(tag), columnOf(main, shift)});
    if (column < allowed) {
      fy_token* first = main ? main : tag ? tag : anchor;
      throw errorAt("a node indented too little",
                    first ? fy_token_start_mark(first) : nullptr);
    }
    if (key && parent.pair && main) {
      // The key of a pair in a flow list ("[a: b]") is on one line.
      const fy_mark* start = fy_token_start_mark(main);
      const fy_mark* end = fy_token_end_mark(main);
      if (start && end && start->line != end->line) {
        throw errorAt("a key of a pair on more than one line", start);
      }
    }
    return key;
  }

  // The lines after the first of a text inside flow.
  void checkLines(fy_token* token, int allowed) const {
    const fy_mark* start = fy_token_start_mark(token);
    const fy_mark* end = fy_token_end_mark(token);
    if (!start || !end || start->line == end->line || allowed <= 0) return;
    std::size_t last = std::min(end->input_pos, text_.size());
    for (std::size_t at = text_.find('\n', start->input_pos); at < last;
         at = text_.find('\n', at + 1)) {
      std::size_t first = text_.find_first_not_of(' ', at + 1);
      if (first == std::string_view::npos || first >= last) break;
      bool blank =
          text_[first] == '\n' || text_[first] == '\r' || text_[first] == '\t';
      if (!blank && static_cast<int>(first - (at + 1)) < allowed) {
        const auto line = std::count(
            text_.begin(), text_.begin() + static_cast<long>(at), '\n');
        throw YamlError("a line of a text indented too little",
                        static_cast<int>(line) + 2,
                        static_cast<int>(first - at));
      }
    }
  }

  // A node ends: in a mapping, a key is followed by its value and a value
  // by the next key.
  void endNode() {
    if (!open_.empty() && open_.back().mapping)
      open_.back().awaitingKey ^= true;
  }

  void keyError(std::string key, int line, std::string kind) {
    fail(std::make_exception_ptr(
        KeyError(std::move(key), line, std::move(kind))));
  }

  void count(std::size_t nodes, std::size_t textBytes) {
    nodes_ += nodes;
    textBytes_ += textBytes;
    if (nodes_ > kMaxNodes || textBytes_ > kMaxExpandedTextBytes) {
      fail(std::make_exception_ptr(
          LimitError("too large once its aliases are expanded")));
    }
  }

  TooDeep tooDeep() const {
    return TooDeep("nested more than " + std::to_string(maxDepth_) +
                   " levels deep");
  }

  void open(fy_event* event, bool mapping, fy_token* anchor, fy_token* tag) {
    // Nesting is capped where it comes, before any parse error further on.
    if (open_.size() >= maxDepth_) throw tooDeep();
    int line = noteLine(event);
    if (!line) line = lastLine_;
    bool block = fy_event_get_node_style(event) != FYNS_FLOW;
    bool key = beginNode(event, anchor, tag, !mapping && block);
    const fy_mark* mark = fy_event_start_mark(event);
    Open next;
    next.mapping = mapping;
    next.block = block;
    // A pair's mapping has no "{" of its own where it starts, and an
    // explicit key ("[? a: b]") may take more than one line.
    char first =
        mark && mark->input_pos < text_.size() ? text_[mark->input_pos] : '\0';
    next.pair = mapping && !block && !open_.empty() && !open_.back().mapping &&
                !open_.back().block && first != '{' && first != '?';
    next.column = mark ? mark->column : 0;
    next.anchor = anchor ? text(anchor) : std::string();
    open_.push_back(std::move(next));
    if (!building()) return;
    if (key) return keyError("", line, mapping ? "a mapping" : "a list");
    Frame frame;
    frame.value = mapping ? Json::object() : Json::array();
    frame.nodesBefore = nodes_;
    frame.textBytesBefore = textBytes_;
    stack_.push_back(std::move(frame));
    count(1, 0);
  }

  void close() {
    std::string anchor = std::move(open_.back().anchor);
    open_.pop_back();
    if (building()) {
      Frame frame = std::move(stack_.back());
      stack_.pop_back();
      place(std::move(frame.value), frame.childHeight + 1, anchor,
            nodes_ - frame.nodesBefore, textBytes_ - frame.textBytesBefore);
    } else if (!anchor.empty()) {
      anchorNames_.insert(anchor);
    }
    endNode();
  }

  void onScalar(fy_event* event) {
    const auto& data = event->scalar;
    int line = noteLine(event);
    bool key = beginNode(event, data.anchor, data.tag, false);
    readScalar(event, key, line);
    endNode();
  }

  void readScalar(fy_event* event, bool key, int line) {
    const auto& data = event->scalar;
    std::string anchor = data.anchor ? text(data.anchor) : std::string();
    if (!building()) {
      if (!anchor.empty()) anchorNames_.insert(anchor);
      return;
    }
    std::string value = text(data.value);
    std::string tag = data.tag ? text(data.tag) : plain(data.value) ? "?" : "!";
    Json typed = scalar(value, tag);
    if (key) {
      if (!typed.is_string()) {
        // An empty key has no place of its own: it is on the line of what
        // comes next (its value, or the next key).
        if (!line) emptyKey_ = true;
        return line ? keyError(value, line, kindOf(typed)) : void();
      }
      count(0, value.size());
      if (!anchor.empty()) define(anchor, Anchored{typed, 1, value.size(), 0});
      stack_.back().key = std::move(value);
      return;
    }
    std::size_t bytes = typed.is_string() ? value.size() : 0;
    count(1, bytes);
    place(std::move(typed), 0, anchor, 1, bytes);
  }

  void onAlias(fy_event* event) {
    int line = noteLine(event);
    if (!line) line = lastLine_;
    bool key = beginNode(event, nullptr, nullptr, false);
    readAlias(event, key, line);
    endNode();
  }

  void readAlias(fy_event* event, bool key, int line) {
    std::string name = text(event->alias.anchor);
    auto found = anchors_.find(name);
    if (!building()) {
      if (found == anchors_.end() && !anchorNames_.count(name)) {
        throw YamlError("an alias of no anchor");
      }
      return;
    }
    if (found == anchors_.end()) throw YamlError("an alias of no anchor");
    std::size_t index = found->second;
    const Anchored& target = table_[index];
    if (key) {
      if (!target.value.is_string())
        return keyError("*" + name, line, kindOf(target.value));
      count(0, target.textBytes);
      stack_.back().key = target.value.get<std::string>();
      return;
    }
    if (open_.size() + target.height > maxDepth_) {
      return fail(std::make_exception_ptr(tooDeep()));
    }
    count(target.nodes, target.textBytes);
    put(placeholder(index), target.height);
  }

  // A complete value: kept under its anchor if it has one (and replaced by
  // a placeholder), then put in place.
  void place(Json value, int height, const std::string& anchor,
             std::size_t nodes, std::size_t textBytes) {
    if (!anchor.empty()) {
      std::size_t index =
          define(anchor, Anchored{std::move(value), nodes, textBytes, height});
      value = placeholder(index);
    }
    put(std::move(value), height);
  }

  std::size_t define(const std::string& name, Anchored anchored) {
    table_.push_back(std::move(anchored));
    anchors_[name] = table_.size() - 1;
    anchorNames_.insert(name);
    return table_.size() - 1;
  }

  void put(Json value, int height) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return;
    }
    Frame& parent = stack_.back();
    parent.childHeight = std::max(parent.childHeight, height);
    if (parent.value.is_object()) {
      parent.value[parent.key] = std::move(value);  // a repeated key: the last
    } else {
      parent.value.push_back(std::move(value));
    }
  }

  // A file holds one document. A second one is refused unless it is empty
  // (a "---" that closes the file), so that nothing is dropped silently.
  void laterDocument(fy_event* event) {
    switch (event->type) {
      case FYET_DOCUMENT_START:
      case FYET_DOCUMENT_END:
      case FYET_STREAM_END:
        return;
      case FYET_SCALAR: {
        const auto& data = event->scalar;
        if (!data.tag && !data.anchor && !data.value) return;
        break;
      }
      default:
        break;
    }
    throw YamlError("more than one document");
  }

  // An alias, until the end: a binary value (which YAML never gives here)
  // whose subtype is the index of the anchored value.
  static Json placeholder(std::size_t index) {
    return Json::binary({}, static_cast<std::uint64_t>(index));
  }

  // Replaces each placeholder by a copy of what it names, without
  // recursion; the budgets were counted as the aliases came, so the copies
  // stay within them.
  void expand(Json& root) {
    std::vector<Json*> pending{&root};
    while (!pending.empty()) {
      Json* node = pending.back();
      pending.pop_back();
      if (node->is_binary()) {
        *node = table_[node->get_binary().subtype()].value;
        pending.push_back(node);
      } else if (node->is_structured()) {
        for (auto& child : *node) {
          if (child.is_structured() || child.is_binary())
            pending.push_back(&child);
        }
      }
    }
    table_.clear();
  }

  std::string_view text_;  // as the parser reads it
  const StrayBytes& stray_;
  std::vector<Open> open_;
  std::vector<Frame> stack_;
  Json root_;
  int documents_ = 0;
  int lastLine_ = 1;
  std::size_t nodes_ = 0, textBytes_ = 0;
  std::size_t maxDepth_;
  std::vector<Anchored> table_;
  std::unordered_map<std::string, std::size_t> anchors_;
  std::unordered_set<std::string> anchorNames_;  // defined, built or not
  std::exception_ptr error_;
  bool emptyKey_ = false;  // an empty key found, its line not yet known
  std::size_t contentEnd_ = 0;
  bool implicitStart_ = false;  // a document began without "---"
};

// The parser's first error, from its message "SOURCE:LINE:COLUMN: error:
// WHAT" followed by the source line; "not YAML" without a place when the
// message has another form.
YamlError parserError(std::string_view messages) {
  constexpr std::string_view kError = ": error: ";
  auto at = messages.find(kError);
  if (at == std::string_view::npos) return YamlError("not YAML");
  std::string_view what = messages.substr(at + kError.size());
  what = what.substr(0, what.find('\n'));
  std::string_view place = messages.substr(0, at);
  auto numberBefore = [&](std::string_view& text) {
    auto colon = text.rfind(':');
    int number = 0;
    std::string_view digits =
        colon == std::string_view::npos ? text : text.substr(colon + 1);
    auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (error != std::errc() || end != digits.data() + digits.size()) return 0;
    text = colon == std::string_view::npos ? "" : text.substr(0, colon);
    return number;
  };
  int column = numberBefore(place);
  int line = column > 0 ? numberBefore(place) : 0;
  if (line == 0) column = 0;
  return YamlError(std::string(what.empty() ? "not YAML" : what), line, column);
}

}  // namespace

KeyError::KeyError(std::string key, int line, std::string kind)
    : std::runtime_error("a mapping key is not a text"),
      key_(std::move(key)),
      line_(line),
      kind_(std::move(kind)) {}

nlohmann::json yamlToDocument(std::string_view input, int maxDepth) {
  std::string wide;
  std::string_view text =
      decodeWideText(input, wide) ? std::string_view(wide) : input;
  // Every byte counts: the parser would take a NUL for the end of the text.
  if (text.find('\0') != std::string_view::npos)
    throw YamlError("a NUL character");
  StrayBytes stray;
  std::optional<std::string> replaced = stray.replace(text);
  if (replaced) text = *replaced;

  // The parser's messages are kept, not printed: the first error names
  // where the text stops being YAML.
  std::string messages;
  Builder builder(text, stray, static_cast<std::size_t>(maxDepth));
  bool read = readYamlEvents(text, &messages, [&builder](fy_event* event) {
    builder.onEvent(event);
    return true;
  });
  if (!read) throw parserError(messages);
  return builder.finish();
}

}  // namespace util
