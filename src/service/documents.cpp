#include "service/documents.h"

#include "util/json_parse.h"
#include "util/json_text.h"
#include "util/stop.h"

namespace service {

namespace {

// Runs a capped parse, its refusal of deep nesting saying the cap.
template <class Parse>
Document capped(const Parse& parse) {
  try {
    return parse();
  } catch (const util::TooDeep&) {
    throw util::TooDeep("nested more than " +
                        std::to_string(kMaxDocumentDepth) + " levels deep");
  }
}

// The reply a parse makes of a body, which must be an object.
template <class Parse>
Document replyObject(Context& ctx, const Parse& parse) {
  Document doc;
  try {
    doc = capped(parse);
  } catch (const util::TooDeep& e) {
    ctx.ui.failed(std::string("The service's reply is ") + e.what() + ".");
    throw util::Stop(1);
  } catch (const Document::exception&) {
    throw util::Stop(1);
  }
  if (!doc.is_object()) throw util::Stop(1);
  return doc;
}

}  // namespace

Document parseJson(std::string_view text) {
  return capped([&] { return util::parseJsonCapped(text, kMaxDocumentDepth); });
}

Document objectOrStop(std::string_view text) {
  Document doc;
  try {
    doc = parseJson(text);
  } catch (const std::exception&) {
    throw util::Stop(1);
  }
  if (!doc.is_object()) throw util::Stop(1);
  return doc;
}

std::string wireJsonOrStop(const Document& doc) {
  try {
    return util::writeJson(doc);
  } catch (const std::domain_error&) {
    throw util::Stop(1);
  }
}

Document decodeReply(Context& ctx, std::string_view body) {
  return replyObject(
      ctx, [&] { return util::parseJsonCapped(body, kMaxDocumentDepth); });
}

Document decodeListReply(Context& ctx, std::string_view body,
                         const util::ListFilter& filter) {
  return replyObject(ctx, [&] {
    return util::parseJsonFiltered(body, kMaxDocumentDepth, filter);
  });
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
