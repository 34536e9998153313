/*
 * Turns JSON text into Document values under the kMaxDocumentDepth nesting cap, and reads members
 * from them by dotted key path. A failure stops the command with util::Stop in StopIn::Document,
 * and reportStop later puts what is being read in front of the reason. Reply decoders call
 * readingReply before parsing, so a stop during the parse or in any later member read names the
 * request. Every typed read goes through find and ends in stopAtMember when the member is absent
 * or of another kind.
 */
#include "service/documents.h"

#include "service/error_report.h"
#include "util/json_parse.h"
#include "util/json_text.h"
#include "util/stop.h"

namespace service {

namespace {

// Runs a capped parse, its refusal of deep nesting saying the cap.
template <class Parse>
Document capped(const Parse& parse) {
  // Any util::TooDeep from the parse is replaced by one whose text names kMaxDocumentDepth, so the
  // failure says "nested more than 512 levels deep"; other exceptions pass through unchanged.
  try {
    return parse();
  } catch (const util::TooDeep&) {
    throw util::TooDeep("nested more than " +
                        std::to_string(kMaxDocumentDepth) + " levels deep");
  }
}

// The reply a parse makes of a body, which must be an object.
template <class Parse>
Document readObject(Context& ctx, bool empty, const Parse& parse) {
  Document doc;
  // Too deep a nesting gets its own FAILED line and stops with util::kReported. A syntax error
  // becomes a Document stop, where `empty` picks "is empty" over "is not JSON" for an empty body.
  try {
    doc = capped(parse);
  } catch (const util::TooDeep& e) {
    ctx.ui.failed(std::string("The service's reply is ") + e.what() + ".");
    throw util::Stop(1, util::kReported);
  } catch (const Document::exception&) {
    throw util::Stop(1, empty ? "is empty" : "is not JSON",
                     util::StopIn::Document);
  }
  stopUnlessObject(doc);
  return doc;
}

template <class Parse>
Document replyObject(Context& ctx, std::string_view body, const Parse& parse) {
  // readingReply must come before the parse so that a stop in the parse, or in a later member
  // read, names this reply and its request.
  readingReply(ctx, body);
  return readObject(ctx, body.empty(), parse);
}

}  // namespace

Document parseJson(std::string_view text) {
  return capped([&] { return util::parseJsonCapped(text, kMaxDocumentDepth); });
}

Document objectOrStop(std::string_view text) {
  Document doc;
  // Syntax errors and too deep a nesting both land here and are both reported as "is not JSON".
  try {
    doc = parseJson(text);
  } catch (const std::exception&) {
    throw util::Stop(1, "is not JSON", util::StopIn::Document);
  }
  stopUnlessObject(doc);
  return doc;
}

void stopUnlessObject(const Document& doc) {
  if (!doc.is_object()) {
    throw util::Stop(1, "is " + kindName(doc) + ", not an object of members",
                     util::StopIn::Document);
  }
}

std::string wireJsonOrStop(const Document& doc) {
  try {
    return util::writeJson(doc);
  } catch (const std::domain_error&) {
    throw util::Stop(1,
                     "holds a number JSON cannot carry (.nan, .inf); give a "
                     "finite number",
                     util::StopIn::Document);
  }
}

Document decodeReply(Context& ctx, std::string_view body) {
  return replyObject(ctx, body, [&] {
    return util::parseJsonCapped(body, kMaxDocumentDepth);
  });
}

Document decodeDocument(Context& ctx, std::string_view text) {
  // Only with DEBUG=1 is the text kept for reportStop to print. The name of what is read comes
  // from an earlier readingDocument call.
  if (debugEnabled(ctx.env)) ctx.reading.body = text;
  return readObject(ctx, text.empty(), [&] {
    return util::parseJsonCapped(text, kMaxDocumentDepth);
  });
}

Document decodeListReply(Context& ctx, std::string_view body,
                         const util::ListFilter& filter) {
  return replyObject(ctx, body, [&] {
    return util::parseJsonFiltered(body, kMaxDocumentDepth, filter);
  });
}

void ListReplyReader::feed(std::string_view piece) {
  // Empty pieces neither mark the body as having content nor reach the scanner, so a body made
  // only of empty pieces still reports "is empty".
  if (piece.empty()) return;
  empty_ = false;
  // The whole body is gathered only with DEBUG=1; otherwise whole_ stays empty, and readingReply
  // in finish stores no body to show.
  if (debugEnabled(ctx_.env)) whole_.append(piece);
  scan_.feed(piece);
}

Document ListReplyReader::finish() {
  readingReply(ctx_, whole_);
  return readObject(ctx_, empty_, [&] { return scan_.finish(); });
}

std::string kindName(const Document& value) {
  switch (value.type()) {
    case Document::value_t::null:
      return "null";
    case Document::value_t::string:
      return "a text";
    case Document::value_t::boolean:
      return "true or false";
    case Document::value_t::object:
      return "an object";
    case Document::value_t::array:
      return "a list";
    default:
      // The remaining types, the numeric ones among them, are all named "a number".
      return "a number";
  }
}

void stopAtMember(std::string_view path, std::string_view wanted,
                  const Document* found) {
  std::string reason;
  if (!found) {
    reason = "has no member '" + std::string(path) + "'";
  } else if (path.empty()) {
    reason = "has " + kindName(*found) + " where " + std::string(wanted) +
             " is needed";
  } else {
    reason = "has " + kindName(*found) + " at '" + std::string(path) +
             "' where " + std::string(wanted) + " is needed";
  }
  throw util::Stop(1, std::move(reason), util::StopIn::Document);
}

const Document* find(const Document& doc, std::string_view path) {
  const Document* node = &doc;
  // For "entity.status.state" the loop looks up "entity", then "status", then "state". A missing
  // key, or a value that is not an object on the way, gives nullptr. An empty path looks up the
  // empty key.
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
  // stopAtMember never returns, so a null node is never dereferenced.
  if (!node) stopAtMember(path, "a value", nullptr);
  return *node;
}

std::string text(const Document& doc, std::string_view path) {
  const Document& node = at(doc, path);
  if (!node.is_string()) stopAtMember(path, "a text", &node);
  return node.get<std::string>();
}

std::string asText(const Document& value) {
  if (!value.is_string()) stopAtMember("", "a text", &value);
  return value.get<std::string>();
}

const Document& object(const Document& doc, std::string_view path) {
  const Document& node = at(doc, path);
  if (!node.is_object()) stopAtMember(path, "an object", &node);
  return node;
}

const Document& list(const Document& doc, std::string_view path) {
  const Document& node = at(doc, path);
  if (!node.is_array()) stopAtMember(path, "a list", &node);
  return node;
}

}  // namespace service
