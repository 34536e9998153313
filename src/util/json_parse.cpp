#include "util/json_parse.h"

#include "util/json_scan.h"

namespace util {

namespace {

using json = nlohmann::json;

// nlohmann's own DOM builder with a count of open containers. (The parser's
// callback could cap the depth too, but with a callback every closing brace
// scans the whole enclosing list: minutes for a list of 100,000 resources.)
class DepthCappedBuilder {
 public:
  DepthCappedBuilder(json& result, int maxDepth)
      : dom_(result), maxDepth_(maxDepth) {}

  bool null() { return dom_.null(); }
  bool boolean(bool value) { return dom_.boolean(value); }
  bool number_integer(json::number_integer_t value) {
    return dom_.number_integer(value);
  }
  bool number_unsigned(json::number_unsigned_t value) {
    return dom_.number_unsigned(value);
  }
  bool number_float(json::number_float_t value, const std::string& text) {
    return dom_.number_float(value, text);
  }
  bool string(std::string& value) { return dom_.string(value); }
  bool binary(json::binary_t& value) { return dom_.binary(value); }
  bool key(std::string& value) { return dom_.key(value); }
  bool start_object(std::size_t size) {
    enter();
    return dom_.start_object(size);
  }
  bool end_object() {
    --depth_;
    return dom_.end_object();
  }
  bool start_array(std::size_t size) {
    enter();
    return dom_.start_array(size);
  }
  bool end_array() {
    --depth_;
    return dom_.end_array();
  }
  template <class Exception>
  bool parse_error(std::size_t position, const std::string& token,
                   const Exception& error) {
    return dom_.parse_error(position, token, error);
  }

 private:
  void enter() {
    if (++depth_ > maxDepth_) throw TooDeep();
  }

  nlohmann::detail::json_sax_dom_parser<json> dom_;
  int maxDepth_;
  int depth_ = 0;
};

}  // namespace

void refuseNulBytes(std::string_view text) {
  std::size_t at = text.find('\0');
  if (at != std::string_view::npos) {
    throw json::parse_error::create(101, at + 1, "syntax error: a NUL byte",
                                    nullptr);
  }
}

json parseJsonCapped(std::string_view text, int maxDepth) {
  refuseNulBytes(text);
  // The scanner builds the same document quicker; a text it leaves goes to
  // nlohmann's parser, which refuses it as every parse of the program does.
  if (std::optional<json> scanned = scanJson(text, maxDepth)) {
    return std::move(*scanned);
  }
  json result;
  DepthCappedBuilder builder(result, maxDepth);
  json::sax_parse(text, &builder);
  return result;
}

}  // namespace util
