// YAML to the generic document: mappings become objects (keys must be
// texts), sequences lists, and plain scalars are typed as YAML reads them.
#include <yaml-cpp/depthguard.h>
#include <yaml-cpp/yaml.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "service/documents.h"
#include "service/input_document.h"

namespace service {

namespace {

// The standard YAML string tag; a scalar carrying it stays a text.
constexpr const char* kStrTag = "tag:yaml.org,2002:str";
// Aliases can make a small file expand into a huge document; stop well
// before memory runs out.
constexpr std::size_t kMaxNodes = 5'000'000;

// An empty plain scalar, as in "key:" with no value, is null.
bool isNull(const std::string& s) {
  return s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL";
}

// Only these exact spellings count; "tRue" stays a text.
std::optional<bool> asBool(const std::string& s) {
  static const char* const yes[] = {"true", "True", "TRUE", "yes", "Yes", "YES", "on", "On", "ON"};
  static const char* const no[] = {"false", "False", "FALSE", "no", "No", "NO", "off", "Off", "OFF"};
  for (const char* t : yes) if (s == t) return true;
  for (const char* t : no) if (s == t) return false;
  return std::nullopt;
}

// An empty view is false, so a bare "0x" or "-" is not a number.
bool allOf(std::string_view s, bool (*pred)(char)) {
  if (s.empty()) return false;
  for (char c : s) if (!pred(c)) return false;
  return true;
}

bool isDec(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDec(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isOct(char c) { return c >= '0' && c <= '7'; }

std::optional<nlohmann::json> asInteger(const std::string& s) {
  std::string_view v(s);
  bool negative = false;
  // The sign is removed and remembered; the magnitude is parsed unsigned.
  if (!v.empty() && (v[0] == '-' || v[0] == '+')) {
    negative = v[0] == '-';
    v.remove_prefix(1);
  }
  int base = 10;
  // A prefix needs at least one digit after it. "0x" alone goes on to the decimal test and fails
  // there.
  if (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X') && allOf(v.substr(2), isHex)) {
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
  // For example, "0x1F" gives a magnitude of 31 in base 16.
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), magnitude, base);
  if (ec != std::errc() || end != v.data() + v.size()) return std::nullopt;  // too large
  if (!negative) {
    if (magnitude <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return nlohmann::json(static_cast<std::int64_t>(magnitude));
    }
    // Values above the int64 maximum and up to the uint64 maximum are kept unsigned.
    return nlohmann::json(magnitude);
  }
  // The negative range reaches 2^63. The unsigned 0 - magnitude wraps, and the cast gives the
  // negative value, so 2^63 becomes INT64_MIN.
  if (magnitude <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1) {
    return nlohmann::json(static_cast<std::int64_t>(0 - magnitude));
  }
  // A larger negative integer is not an integer here; scalar() then tries asFloat, which accepts
  // it as a double.
  return std::nullopt;
}

std::optional<double> asFloat(const std::string& s) {
  std::string_view v(s);
  std::string_view body = v;
  if (!body.empty() && (body[0] == '-' || body[0] == '+')) body.remove_prefix(1);
  // The sign applies to infinity; ".nan" below must carry no sign.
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
  // "." and "e5" have no mantissa digit and are rejected.
  if (digits == 0) return std::nullopt;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '-' || body[i] == '+')) ++i;
    std::size_t expDigits = 0;
    while (i < body.size() && isDec(body[i])) ++i, ++expDigits;
    if (expDigits == 0) return std::nullopt;
  }
  if (i != body.size()) return std::nullopt;
  // A leading '+' is dropped because from_chars does not accept it.
  std::string plain(v[0] == '+' ? v.substr(1) : v);
  double out = 0;
  auto [end, ec] = std::from_chars(plain.data(), plain.data() + plain.size(), out);
  // A magnitude beyond a double, such as 1e400, becomes an infinity of its sign.
  if (ec == std::errc::result_out_of_range) return v[0] == '-' ? -HUGE_VAL : HUGE_VAL;
  if (ec != std::errc() || end != plain.data() + plain.size()) return std::nullopt;
  return out;
}

// The order of checks decides ambiguous scalars: null, then bool, integer, float, and finally the
// text itself.
nlohmann::json scalar(const YAML::Node& node) {
  const std::string& value = node.Scalar();
  const std::string& tag = node.Tag();
  // "!" is the tag a quoted scalar gets, so "'true'" stays the text true.
  if (tag == "!" || tag == kStrTag) return value;  // quoted or explicitly a text
  if (isNull(value)) return nullptr;
  if (auto b = asBool(value)) return *b;
  if (auto i = asInteger(value)) return *i;
  if (auto f = asFloat(value)) return *f;
  return value;
}

class Converter {
 public:
  // The depth is checked before the node is counted.
  nlohmann::json convert(const YAML::Node& node, int depth) {
    if (depth > kMaxDocumentDepth) {
      throw LimitError("nested more than " + std::to_string(kMaxDocumentDepth) +
                       " levels deep");
    }
    // Each visit counts, so a node reached through several aliases counts each time.
    if (++nodes_ > kMaxNodes) throw LimitError("too large once its aliases are expanded");
    switch (node.Type()) {
      case YAML::NodeType::Map: {
        nlohmann::json out = nlohmann::json::object();
        for (const auto& item : node) {
          if (!item.first.IsScalar()) throw KeyError("a mapping key is not a text");
          nlohmann::json key = scalar(item.first);
          // A key such as 1 or null reads as a number or null and is refused like a non-scalar
          // key.
          if (!key.is_string()) throw KeyError("a mapping key is not a text");
          // A repeated key keeps the value converted last.
          out[key.get<std::string>()] = convert(item.second, depth + 1);
        }
        return out;
      }
      case YAML::NodeType::Sequence: {
        nlohmann::json out = nlohmann::json::array();
        for (const auto& item : node) out.push_back(convert(item, depth + 1));
        return out;
      }
      case YAML::NodeType::Scalar:
        return scalar(node);
      // Null nodes and any other type become JSON null.
      default:
        return nullptr;
    }
  }

 private:
  std::size_t nodes_ = 0;
};

}  // namespace

nlohmann::json yamlToDocument(std::string_view text) {
  YAML::Node root;
  try {
    root = YAML::Load(std::string(text));
  } catch (const YAML::DeepRecursion&) {
    // The parser's own guard, for nesting far beyond ours: the same answer.
    throw LimitError("nested more than " + std::to_string(kMaxDocumentDepth) +
                     " levels deep");
  } catch (const YAML::Exception& e) {
    // Any other parser error becomes YamlError with the parser's message.
    throw YamlError(e.what());
  }
  Converter converter;
  // The root is depth 1, so kMaxDocumentDepth counts the root's level.
  return converter.convert(root, 1);
}

}  // namespace service
