#include "service/documents.h"

#include "util/stop.h"

namespace service {

DepthError::DepthError()
    : std::runtime_error("nested more than " +
                         std::to_string(kMaxDocumentDepth) + " levels deep") {}

namespace {

// nlohmann's DOM builder with a cap on the nesting. (The parser's callback
// could cap it too, but with a callback every closing brace scans the whole
// enclosing list: minutes for a list of 100,000 resources.)
class DepthCappedBuilder {
 public:
  explicit DepthCappedBuilder(Document& result) : dom_(result) {}

  bool null() { return dom_.null(); }
  bool boolean(bool value) { return dom_.boolean(value); }
  bool number_integer(Document::number_integer_t value) {
    return dom_.number_integer(value);
  }
  bool number_unsigned(Document::number_unsigned_t value) {
    return dom_.number_unsigned(value);
  }
  bool number_float(Document::number_float_t value, const std::string& text) {
    return dom_.number_float(value, text);
  }
  bool string(std::string& value) { return dom_.string(value); }
  bool binary(Document::binary_t& value) { return dom_.binary(value); }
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
    if (++depth_ > kMaxDocumentDepth) throw DepthError();
  }

  nlohmann::detail::json_sax_dom_parser<Document> dom_;
  int depth_ = 0;
};

}  // namespace

Document parseJson(std::string_view text) {
  Document result;
  DepthCappedBuilder builder(result);
  Document::sax_parse(text, &builder);
  return result;
}

Document decodeReply(Context& ctx, std::string_view body) {
  Document doc;
  try {
    doc = parseJson(body);
  } catch (const DepthError& e) {
    ctx.ui.failed(std::string("The service's reply is ") + e.what() + ".");
    throw util::Stop(1);
  } catch (const Document::exception&) {
    throw util::Stop(1);
  }
  if (!doc.is_object()) throw util::Stop(1);
  return doc;
}

const Document* find(const Document& doc, std::string_view path) {
  const Document* node = &doc;
  while (true) {
    if (!node->is_object()) return nullptr;
    auto dot = path.find('.');
    std::string_view key = path.substr(0, dot);
    auto it = node->find(key);
    if (it == node->end()) return nullptr;
    node = &*it;
    if (dot == std::string_view::npos) return node;
    path.remove_prefix(dot + 1);
  }
}

bool has(const Document& doc, std::string_view path) {
  return find(doc, path) != nullptr;
}

const Document& at(const Document& doc, std::string_view path) {
  const Document* node = find(doc, path);
  if (!node) throw util::Stop(1);
  return *node;
}

std::string text(const Document& doc, std::string_view path) {
  return asText(at(doc, path));
}

std::string asText(const Document& value) {
  if (!value.is_string()) throw util::Stop(1);
  return value.get<std::string>();
}

const Document& object(const Document& doc, std::string_view path) {
  const Document& node = at(doc, path);
  if (!node.is_object()) throw util::Stop(1);
  return node;
}

const Document& list(const Document& doc, std::string_view path) {
  const Document& node = at(doc, path);
  if (!node.is_array()) throw util::Stop(1);
  return node;
}

}  // namespace service
