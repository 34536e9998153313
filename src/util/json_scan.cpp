#include "util/json_scan.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "util/json_kept_paths.h"
#include "util/json_text.h"
#include "util/utf8.h"

namespace util {

namespace {

using json = nlohmann::json;

// Thrown inside the scanner where it leaves the text to nlohmann.
struct LeftToParser {};

// Bytes that stand for themselves inside a string: printable ASCII but the
// quote and the backslash.
constexpr std::array<bool, 256> kPlainByte = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
  return plain;
}();

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// How much of a value is built (see ListFilter).
enum class BuiltExtent {
  Whole,    // all of it
  Members,  // of an object, the members below a node of the path tree; of a
            // list, nothing inside
  Top,      // the top-level object: the list member is a List, others Whole
};

class Scanner {
 public:
  Scanner(std::string_view text, int maxDepth, const ListFilter& filter)
      : begin_(text.data()),
        p_(text.data()),
        end_(text.data() + text.size()),
        maxDepth_(maxDepth),
        filter_(filter),
        paths_(filter.members) {
    if (filter.onTexts) {
      slots_.resize(paths_.size());
      for (const auto& path : filter.members) {
        textEnds_.push_back(paths_.end(path));
      }
      texts_.resize(textEnds_.size());
    }
  }

  json document() {
    // nlohmann skips a byte-order mark; so rare that it is left to it.
    if (p_ != end_ && static_cast<unsigned char>(*p_) == 0xEF) leave();
    json result;
    space();
    keep(result, BuiltExtent::Top, KeptPaths::kRoot);
    space();
    if (p_ != end_) leave();
    return result;
  }

  // The whole text as one value, nothing filtered.
  json wholeDocument() {
    if (p_ != end_ && static_cast<unsigned char>(*p_) == 0xEF) leave();
    json result;
    space();
    whole(result);
    space();
    if (p_ != end_) leave();
    return result;
  }

  // The whole text as one value, appended to `out` in the wire form.
  void wireDocument(std::string& out) {
    if (p_ != end_ && static_cast<unsigned char>(*p_) == 0xEF) leave();
    space();
    wire(out);
    space();
    if (p_ != end_) leave();
  }

 private:
  [[noreturn]] static void leave() { throw LeftToParser(); }

  char peek() const { return p_ != end_ ? *p_ : '\0'; }

  void space() {
    while (p_ != end_ &&
           (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) {
      ++p_;
    }
  }

  void expect(char c) {
    if (peek() != c) leave();
    ++p_;
  }

  void enter() {
    if (++depth_ > maxDepth_) leave();
  }

  // The items of the object or list at `p_`, up to `close`, `item` called
  // at each.
  template <class Item>
  void sequence(char close, Item&& item) {
    enter();
    ++p_;
    space();
    if (peek() == close) {
      ++p_;
    } else {
      while (true) {
        item();
        space();
        if (peek() != ',') break;
        ++p_;
        space();
      }
      expect(close);
    }
    --depth_;
  }

  // The members of the object at `p_`, each handed to `member` with the
  // scanner at its value.
  template <class Member>
  void object(Member&& member) {
    std::string decoded;
    sequence('}', [&] {
      if (peek() != '"') leave();
      std::string_view key = string(&decoded);
      space();
      expect(':');
      space();
      member(key);
    });
  }

  // The elements of the list at `p_`, `element` called at each.
  template <class Element>
  void array(Element&& element) {
    sequence(']', element);
  }

  // Reads the value at `p_` into `out`, as much of it as `keep` says.
  void keep(json& out, BuiltExtent keep, int node) {
    const char c = peek();
    if (c == '{' && keep != BuiltExtent::Whole) {
      out = json::object();
      object([&](std::string_view key) {
        if (keep == BuiltExtent::Top) {
          json& slot = out[std::string(key)];
          if (key == filter_.listKey && peek() == '[') {
            list(slot);
          } else {
            whole(slot);
          }
          return;
        }
        int child = paths_.child(node, key);
        if (child < 0) {
          skip();
        } else {
          this->keep(
              out[std::string(key)],
              paths_.whole(child) ? BuiltExtent::Whole : BuiltExtent::Members,
              child);
        }
      });
    } else if (c == '[' && keep == BuiltExtent::Members) {
      out = json::array();
      array([&] { skip(); });
    } else {
      whole(out);
    }
  }

  // The top-level list: each element filtered by the whole path tree.
  void list(json& out) {
    out = json::array();
    if (filter_.onListStart) filter_.onListStart();
    array([&] {
      const char* start = p_;
      if (filter_.onTexts) {
        elementTexts();
      } else if (filter_.onElement) {
        json element;
        keep(element, BuiltExtent::Members, KeptPaths::kRoot);
        filter_.onElement(std::move(element));
      } else {
        keep(out.emplace_back(), BuiltExtent::Members, KeptPaths::kRoot);
      }
      if (filter_.onElementText) {
        filter_.onElementText(std::string_view(start, p_ - start));
      }
    });
  }

  // Hands the member texts of the element at `p_` over, building nothing.
  void elementTexts() {
    for (auto& slot : slots_) slot.set = false;
    if (peek() == '{') {
      memberTexts(KeptPaths::kRoot);
    } else {
      skip();
    }
    for (std::size_t i = 0; i < textEnds_.size(); ++i) {
      const TextSlot& slot = slots_[textEnds_[i]];
      texts_[i] = slot.set ? std::optional(slot.text) : std::nullopt;
    }
    filter_.onTexts(texts_);
  }

  // Of the object at `p_`, below `node`: the strings at the ends of paths
  // noted in their slots. A later member of the same key replaces what an
  // earlier one gave, as in a built object.
  void memberTexts(int node) {
    object([&](std::string_view key) {
      const int child = paths_.child(node, key);
      if (child < 0) {
        skip();
      } else if (paths_.whole(child)) {
        TextSlot& slot = slots_[child];
        slot.set = peek() == '"';
        if (slot.set) {
          slot.text = string(&slot.decoded);
        } else {
          skip();
        }
      } else {
        for (std::size_t n = 0; n < slots_.size(); ++n) {
          if (paths_.within(static_cast<int>(n), child)) slots_[n].set = false;
        }
        if (peek() == '{') {
          memberTexts(child);
        } else {
          skip();
        }
      }
    });
  }

  // The value at `p_` whole.
  void whole(json& out) {
    const char* start = p_;
    switch (peek()) {
      case '"': {
        std::string decoded;
        std::string_view value = string(&decoded);
        out = value.data() == decoded.data() ? std::move(decoded)
                                             : std::string(value);
        return;
      }
      case 't':
        literal("true");
        out = true;
        return;
      case 'f':
        literal("false");
        out = false;
        return;
      case 'n':
        literal("null");
        out = nullptr;
        return;
      case '{':
        out = json::object();
        object([&](std::string_view key) { whole(out[std::string(key)]); });
        return;
      case '[':
        out = json::array();
        array([&] { whole(out.emplace_back()); });
        return;
      default:
        // Numbers, already checked, built by nlohmann itself.
        skip();
        out = json::parse(start, p_);
    }
  }

  // The value at `p_` appended to `out` as writeJson writes what nlohmann
  // reads of it: members in byte order of their keys, the last of a
  // repeated key, strings escaped again and numbers printed from their
  // values.
  void wire(std::string& out) {
    switch (peek()) {
      case '{':
        wireObject(out);
        return;
      case '[': {
        out += '[';
        bool first = true;
        array([&] {
          if (!first) out += ',';
          first = false;
          wire(out);
        });
        out += ']';
        return;
      }
      case '"': {
        std::string decoded;
        appendJsonString(out, string(&decoded));
        return;
      }
      case 't':
        literal("true");
        out += "true";
        return;
      case 'f':
        literal("false");
        out += "false";
        return;
      case 'n':
        literal("null");
        out += "null";
        return;
      default: {
        const char* start = p_;
        number();
        const std::string_view token(start, p_ - start);
        // A short integer prints as it is written; anything else as the
        // value nlohmann makes of it prints.
        if (token.size() <= 18 && token != "-0" &&
            token.find_first_of(".eE") == std::string_view::npos) {
          out += token;
        } else {
          out += writeJson(json::parse(start, p_));
        }
      }
    }
  }

  // An object's members, found first, then written in key order.
  void wireObject(std::string& out) {
    // One list of members per depth, kept for the next object there.
    while (members_.size() <= static_cast<std::size_t>(depth_)) {
      members_.emplace_back();
    }
    std::vector<WireMember>& members = members_[depth_];
    members.clear();
    object([&](std::string_view key) {
      WireMember& member = members.emplace_back();
      if (key.data() >= begin_ && key.data() < end_) {
        member.key = key;
      } else {
        member.decoded = key;  // it had escapes
        member.escaped = true;
      }
      member.value = p_;
      skip();
    });
    const char* after = p_;
    std::stable_sort(members.begin(), members.end(),
                     [](const WireMember& a, const WireMember& b) {
                       return a.text() < b.text();
                     });
    out += '{';
    ++depth_;
    bool first = true;
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (i + 1 < members.size() &&
          members[i + 1].text() == members[i].text()) {
        continue;  // a later member of the same key replaces it
      }
      if (!first) out += ',';
      first = false;
      appendJsonString(out, members[i].text());
      out += ':';
      p_ = members[i].value;
      wire(out);
    }
    --depth_;
    p_ = after;
    out += '}';
  }

  // Checks the value at `p_` and goes past it.
  void skip() {
    switch (peek()) {
      case '{':
        object([&](std::string_view) { skip(); });
        return;
      case '[':
        array([&] { skip(); });
        return;
      case '"':
        string(nullptr);
        return;
      case 't':
        literal("true");
        return;
      case 'f':
        literal("false");
        return;
      case 'n':
        literal("null");
        return;
      default:
        number();
    }
  }

  void literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() ||
        std::memcmp(p_, word.data(), word.size()) != 0) {
      leave();
    }
    p_ += word.size();
  }

  void digits() {
    if (!isDigit(peek())) leave();
    while (isDigit(peek())) ++p_;
  }

  void number() {
    const char* start = p_;
    if (peek() == '-') ++p_;
    if (peek() == '0') {
      ++p_;
    } else {
      if (peek() < '1' || peek() > '9') leave();
      digits();
    }
    bool fraction = false;
    if (peek() == '.') {
      ++p_;
      digits();
      fraction = true;
    }
    if (peek() == 'e' || peek() == 'E') {
      ++p_;
      if (peek() == '+' || peek() == '-') ++p_;
      digits();
      fraction = true;
    }
    // An integer beyond 64 bits is read as a double, like any fraction, and
    // nlohmann refuses one that overflows.
    if (fraction || p_ - start > 19) finite(start);
  }

  void finite(const char* start) {
    double value = 0;
    auto [end, error] = std::from_chars(start, p_, value);
    if (error == std::errc()) return;
    // Out of range: an overflow is refused, an underflow taken as it comes.
    if (!std::isfinite(std::strtod(std::string(start, p_).c_str(), nullptr))) {
      leave();
    }
  }

  // Reads the string at `p_`. Returns its text, a view of the input when it
  // has no escape and otherwise decoded into `*decoded`; with no `decoded`
  // it only checks it.
  std::string_view string(std::string* decoded) {
    ++p_;
    const char* run = p_;
    bool escaped = false;
    while (true) {
      while (p_ != end_ && kPlainByte[static_cast<unsigned char>(*p_)]) ++p_;
      if (p_ == end_) leave();
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        std::string_view text(run, p_ - run);
        ++p_;
        if (!escaped) return text;
        if (!decoded) return {};
        decoded->append(text);
        return *decoded;
      }
      if (c >= 0x80) {
        utf8();
        continue;
      }
      if (c != '\\') leave();  // a control character
      if (decoded) {
        if (!escaped) decoded->clear();
        decoded->append(run, p_);
      }
      escaped = true;
      ++p_;
      escape(decoded);
      run = p_;
    }
  }

  // Goes past one well-formed UTF-8 sequence of two to four bytes.
  void utf8() {
    std::uint32_t code;
    const std::size_t length =
        utf8Length(std::string_view(p_, end_ - p_), 0, code);
    if (length == 0) leave();
    p_ += length;
  }

  // The escape after a backslash, appended decoded to `*decoded` if given.
  void escape(std::string* decoded) {
    char plain;
    switch (peek()) {
      case '"':
      case '\\':
      case '/':
        plain = *p_;
        break;
      case 'b':
        plain = '\b';
        break;
      case 'f':
        plain = '\f';
        break;
      case 'n':
        plain = '\n';
        break;
      case 'r':
        plain = '\r';
        break;
      case 't':
        plain = '\t';
        break;
      case 'u':
        codePoint(decoded);
        return;
      default:
        leave();
    }
    ++p_;
    if (decoded) decoded->push_back(plain);
  }

  // Four hex digits after a `u`, `p_` at the `u`.
  unsigned hex4() {
    ++p_;
    if (end_ - p_ < 4) leave();
    unsigned value = 0;
    for (int i = 0; i < 4; ++i, ++p_) {
      const char c = *p_;
      unsigned digit;
      if (c >= '0' && c <= '9') {
        digit = c - '0';
      } else if (c >= 'a' && c <= 'f') {
        digit = c - 'a' + 10;
      } else if (c >= 'A' && c <= 'F') {
        digit = c - 'A' + 10;
      } else {
        leave();
      }
      value = value * 16 + digit;
    }
    return value;
  }

  // A \u escape, surrogate pairs joined, appended as UTF-8.
  void codePoint(std::string* decoded) {
    unsigned cp = hex4();
    if (cp >= 0xDC00 && cp <= 0xDFFF) leave();
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') leave();
      ++p_;
      const unsigned low = hex4();
      if (low < 0xDC00 || low > 0xDFFF) leave();
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    if (decoded) appendUtf8(*decoded, cp);
  }

  const char* begin_;
  const char* p_;
  const char* end_;
  int maxDepth_;
  int depth_ = 0;
  const ListFilter& filter_;
  KeptPaths paths_;
  // With `onTexts`: per node of the paths, the text its member gave in the
  // current element; the node of each filter member; the texts handed over.
  struct TextSlot {
    bool set = false;
    std::string_view text;
    std::string decoded;  // the text, when it had escapes
  };
  std::vector<TextSlot> slots_;
  std::vector<int> textEnds_;
  MemberTexts texts_;
  // With `wire`: an object's members, their keys and where their values
  // start.
  struct WireMember {
    std::string_view key;
    std::string decoded;
    bool escaped = false;
    const char* value = nullptr;
    std::string_view text() const { return escaped ? decoded : key; }
  };
  std::deque<std::vector<WireMember>> members_;
};

}  // namespace

std::optional<json> scanJsonFiltered(std::string_view text, int maxDepth,
                                     const ListFilter& filter) {
  try {
    return Scanner(text, maxDepth, filter).document();
  } catch (const LeftToParser&) {
    return std::nullopt;
  }
}

std::optional<json> scanJson(std::string_view text, int maxDepth) {
  static const ListFilter kNoFilter;
  try {
    return Scanner(text, maxDepth, kNoFilter).wholeDocument();
  } catch (const LeftToParser&) {
    return std::nullopt;
  }
}

bool appendWireJson(std::string_view text, int maxDepth, std::string& out) {
  static const ListFilter kNoFilter;
  const std::size_t size = out.size();
  try {
    Scanner(text, maxDepth, kNoFilter).wireDocument(out);
    return true;
  } catch (const LeftToParser&) {
    out.resize(size);
    return false;
  }
}

}  // namespace util
