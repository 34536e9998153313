// The scanner behind the quick readers of JSON text (json_scan.h,
// json_list_stream.h): it reads a text in place, checks it as nlohmann's
// parser would, builds only what a reader keeps, and throws where it
// leaves a text to nlohmann (LeftToParser) or, reading a text that has not
// ended yet, where it needs more of it (NeedMore). Only those readers
// include it.
#pragma once

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/json_filter.h"
#include "util/json_kept_paths.h"
#include "util/json_text.h"
#include "util/utf8.h"

namespace util {

// Not an anonymous namespace: the scanner is shared by the readers of a
// whole text (json_scan.cpp) and of a text arriving piece by piece
// (json_list_stream.cpp), and held by classes of their headers.
namespace scanning {

using json = nlohmann::json;

// Thrown inside the scanner where it leaves the text to nlohmann.
struct LeftToParser {};

// Thrown where a text that has not ended yet ends in the middle of a value:
// the value is read again once more of the text has come.
struct NeedMore {};

// Bytes that stand for themselves inside a string: printable ASCII but the
// quote and the backslash.
constexpr std::array<bool, 256> kPlainByte = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
  return plain;
}();

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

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

  // Points the scanner at `text`, nested `depth` deep; unless `final`, more
  // of the text may follow it, and reaching its end throws NeedMore.
  void reset(std::string_view text, int depth, bool final) {
    begin_ = p_ = text.data();
    end_ = text.data() + text.size();
    depth_ = depth;
    final_ = final;
    tooDeep_ = false;
  }

  // How far the scanner has read from the start of its text.
  std::size_t offset() const { return p_ - begin_; }
  // Whether it left the text for nesting deeper than the cap.
  bool tooDeep() const { return tooDeep_; }

  json document() {
    json result;
    alone([&] { keep(result, BuiltExtent::Top, KeptPaths::kRoot); });
    return result;
  }

  // The whole text as one value, nothing filtered.
  json wholeDocument() {
    json result;
    alone([&] { whole(result); });
    return result;
  }

  // The whole text as one value, appended to `out` in the wire form.
  void wireDocument(std::string& out) {
    alone([&] { wire(out); });
  }

 private:
  [[noreturn]] static void leave() { throw LeftToParser(); }

  // nlohmann skips a byte-order mark; so rare that it is left to it.
  void leaveAtByteOrderMark() const {
    if (static_cast<unsigned char>(peek()) == 0xEF) leave();
  }

  // The text as one value that `read` reads, with nothing but spaces
  // around it.
  template <class Read>
  void alone(Read&& read) {
    leaveAtByteOrderMark();
    space();
    read();
    space();
    if (p_ != end_) leave();
  }

  char peek() const {
    if (p_ != end_) return *p_;
    if (final_) return '\0';
    throw NeedMore();
  }

  // The text ends where a value needs more of it.
  void more() const {
    if (final_) leave();
    throw NeedMore();
  }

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
    if (++depth_ > maxDepth_) {
      tooDeep_ = true;
      leave();
    }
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
    array([&] { element(&out); });
  }

 public:
  // The list element at `p_`, handed over as the filter asks, or added to
  // `*list` when it asks for none.
  void element(json* list) {
    const char* start = p_;
    if (filter_.onTexts) {
      elementTexts();
    } else if (filter_.onElement) {
      json element;
      keep(element, BuiltExtent::Members, KeptPaths::kRoot);
      filter_.onElement(std::move(element));
    } else {
      keep(list->emplace_back(), BuiltExtent::Members, KeptPaths::kRoot);
    }
    if (filter_.onElementText) {
      filter_.onElementText(std::string_view(start, p_ - start));
    }
  }

 private:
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

 public:
  // Where a list reply read piece by piece has got to: each step is the
  // start of the top-level object, one of its members, one element of its
  // list, or what follows either.
  enum class Step {
    Open,
    FirstMember,
    Member,
    AfterMember,
    ListFirst,
    Element,
    AfterElement,
    Tail,
    Done
  };

  // How deep the text is nested where a step starts.
  static int depthAt(Step step) {
    switch (step) {
      case Step::FirstMember:
      case Step::Member:
      case Step::AfterMember:
        return 1;
      case Step::ListFirst:
      case Step::Element:
      case Step::AfterElement:
        return 2;
      default:
        return 0;
    }
  }

  // Takes as many whole steps from `p_` as the text holds, `step` and
  // `committed` (the offset after the last whole step) following; the top
  // level's members other than the list go into `document`, the elements
  // are handed over. Throws NeedMore where a step is cut short.
  void streamSteps(Step& step, std::size_t& committed, json& document) {
    while (step != Step::Done) {
      switch (step) {
        case Step::Open:
          leaveAtByteOrderMark();
          space();
          if (peek() != '{') leave();
          enter();
          ++p_;
          document = json::object();
          step = Step::FirstMember;
          break;
        case Step::FirstMember:
          space();
          if (peek() == '}') {
            ++p_;
            --depth_;
            step = Step::Tail;
          } else {
            step = Step::Member;
          }
          break;
        case Step::Member: {
          space();
          if (peek() != '"') leave();
          std::string decoded;
          const std::string_view key = string(&decoded);
          space();
          expect(':');
          space();
          json& slot = document[std::string(key)];
          if (key == filter_.listKey && peek() == '[') {
            enter();
            ++p_;
            slot = json::array();
            if (filter_.onListStart) filter_.onListStart();
            step = Step::ListFirst;
          } else {
            whole(slot);
            step = Step::AfterMember;
          }
          break;
        }
        case Step::AfterMember:
          space();
          if (peek() == ',') {
            ++p_;
            step = Step::Member;
          } else {
            expect('}');
            --depth_;
            step = Step::Tail;
          }
          break;
        case Step::ListFirst:
          space();
          if (peek() == ']') {
            ++p_;
            --depth_;
            step = Step::AfterMember;
          } else {
            step = Step::Element;
          }
          break;
        case Step::Element:
          space();
          element(nullptr);
          step = Step::AfterElement;
          break;
        case Step::AfterElement:
          space();
          if (peek() == ',') {
            ++p_;
            step = Step::Element;
          } else {
            expect(']');
            --depth_;
            step = Step::AfterMember;
          }
          break;
        case Step::Tail:
          space();
          if (p_ != end_) leave();
          if (!final_) {
            committed = offset();
            return;  // until more comes, or the text ends
          }
          step = Step::Done;
          break;
        case Step::Done:
          break;
      }
      committed = offset();
    }
  }

 private:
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
        appendWireString(out, string(&decoded));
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

  // A string's text, quoted as writeJson quotes it. A text the reader left
  // in place had no escape: unless it holds a byte the wire form escapes
  // (`<`, `>`, `&`, or the first of U+2028 and U+2029), it is copied with
  // its quotes as it stands.
  void appendWireString(std::string& out, std::string_view text) {
    if (text.data() > begin_ && text.data() + text.size() < end_) {
      bool plain = true;
      for (char c : text) {
        if (c == '<' || c == '>' || c == '&' || c == '\xE2') {
          plain = false;
          break;
        }
      }
      if (plain) {
        out.append(text.data() - 1, text.size() + 2);
        return;
      }
    }
    appendJsonString(out, text);
  }

  // An object's members written as they come, then again in key order
  // when they came in another.
  void wireObject(std::string& out) {
    // One list of members and one text per depth, kept for the next object
    // there (a deque: deeper ones are added while these are in use).
    while (members_.size() <= static_cast<std::size_t>(depth_)) {
      members_.emplace_back();
      reordered_.emplace_back();
    }
    std::vector<WireMember>& members = members_[depth_];
    std::string& reordered = reordered_[depth_];
    members.clear();
    const std::size_t base = out.size();
    out += '{';
    object([&](std::string_view key) {
      if (!members.empty()) out += ',';
      WireMember& member = members.emplace_back();
      if (key.data() >= begin_ && key.data() < end_) {
        member.key = key;
      } else {
        member.decoded = key;  // it had escapes
        member.escaped = true;
      }
      member.from = out.size();
      appendWireString(out, member.text());
      out += ':';
      wire(out);
      member.to = out.size();
    });
    out += '}';
    const auto before = [](const WireMember& a, const WireMember& b) {
      return a.text() < b.text();
    };
    if (std::adjacent_find(members.begin(), members.end(),
                           [&](const WireMember& a, const WireMember& b) {
                             return !before(a, b);
                           }) == members.end()) {
      return;  // in order already, no key repeated
    }
    // A handful of members: sorted in place, equal keys kept in their order.
    for (std::size_t i = 1; i < members.size(); ++i) {
      for (std::size_t j = i; j > 0 && before(members[j], members[j - 1]);
           --j) {
        std::swap(members[j], members[j - 1]);
      }
    }
    reordered = '{';
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (i + 1 < members.size() &&
          members[i + 1].text() == members[i].text()) {
        continue;  // a later member of the same key replaces it
      }
      if (reordered.size() > 1) reordered += ',';
      reordered.append(out, members[i].from, members[i].to - members[i].from);
    }
    reordered += '}';
    out.resize(base);
    out += reordered;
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
    if (static_cast<std::size_t>(end_ - p_) < word.size()) more();
    if (std::memcmp(p_, word.data(), word.size()) != 0) leave();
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
      skipPlainWords();
      while (p_ != end_ && kPlainByte[static_cast<unsigned char>(*p_)]) ++p_;
      if (p_ == end_) more();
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

  // Goes past plain bytes (kPlainByte) eight at a time while there are
  // eight, stopping at the word that holds another.
  void skipPlainWords() {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    while (end_ - p_ >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p_, 8);
      // A high bit set marks a byte under 0x20 (`below`), a quote or a
      // backslash (a zero byte of the word xored with it), or 0x80 and up.
      const std::uint64_t below = (word - 0x20 * kOnes) & ~word;
      const std::uint64_t quote = word ^ ('"' * kOnes);
      const std::uint64_t backslash = word ^ ('\\' * kOnes);
      if ((below | ((quote - kOnes) & ~quote) |
           ((backslash - kOnes) & ~backslash) | word) &
          kHigh) {
        return;
      }
      p_ += 8;
    }
  }

  // Goes past one well-formed UTF-8 sequence of two to four bytes.
  void utf8() {
    std::uint32_t code;
    const std::size_t length =
        utf8Length(std::string_view(p_, end_ - p_), 0, code);
    if (length == 0) {
      if (end_ - p_ < 4) more();  // perhaps cut short
      leave();
    }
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
    if (end_ - p_ < 4) more();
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
      if (end_ - p_ < 2) more();
      if (p_[0] != '\\' || p_[1] != 'u') leave();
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
  bool final_ = true;
  bool tooDeep_ = false;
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
  // With `wire`: an object's members, their keys and where they were
  // written.
  struct WireMember {
    std::string_view key;
    std::string decoded;
    bool escaped = false;
    std::size_t from = 0, to = 0;
    std::string_view text() const { return escaped ? decoded : key; }
  };
  std::deque<std::vector<WireMember>> members_;
  std::deque<std::string> reordered_;
};

}  // namespace scanning

}  // namespace util
