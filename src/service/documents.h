// Replies of the service decoded into generic documents, and typed reads by
// key path ("entity.status.state"). A member that a command needs and that
// is absent or of another kind stops the command with exit status 1.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "service/context.h"
#include "util/json_filter.h"
#include "util/json_list_stream.h"

namespace service {

using Document = nlohmann::json;

// Documents nested deeper than this are refused where they enter.
inline constexpr int kMaxDocumentDepth = 512;

// Parses JSON text with the nesting cap. Throws nlohmann::json::exception
// for invalid text and util::TooDeep ("nested more than 512 levels deep")
// for too deep a nesting.
Document parseJson(std::string_view text);

// JSON text that must be an object (a document the plugin built or checked
// before); anything else stops the command (exit 1).
Document objectOrStop(std::string_view text);

// Stops the command unless the document is an object, naming what it is.
void stopUnlessObject(const Document& doc);

// The wire form of a document; a value JSON cannot carry (infinity, NaN)
// stops the command (exit 1).
std::string wireJsonOrStop(const Document& doc);

// A reply body as a JSON object; anything else stops the command (exit 1).
Document decodeReply(Context& ctx, std::string_view body);

// A JSON object read from a text of what the command is reading (named by
// readingDocument), as decodeReply reads a reply.
Document decodeDocument(Context& ctx, std::string_view text);

// A list reply decoded like decodeReply, keeping of its list elements only
// what `filter` names.
Document decodeListReply(Context& ctx, std::string_view body,
                         const util::ListFilter& filter);

// The same for a list reply read as it arrives, its elements handed over
// (the filter's onTexts or onElement) while the rest is on its way and the
// reply never held whole (util::StreamedListScan).
class ListReplyReader {
 public:
  ListReplyReader(Context& ctx, const util::ListFilter& filter)
      : ctx_(ctx), scan_(kMaxDocumentDepth, filter) {}
  // The next piece of the body.
  void feed(std::string_view piece);
  // The body has ended: the reply as decodeListReply decodes it.
  Document finish();

 private:
  Context& ctx_;
  util::StreamedListScan scan_;
  bool empty_ = true;
  std::string whole_;  // with DEBUG=1 only, for the report of a refusal
};

// The member at a dotted key path, or nullptr when any step is absent or a
// step before the last is not an object.
const Document* find(const Document& doc, std::string_view path);

// True when the path leads to a member (of any kind, null included).
bool has(const Document& doc, std::string_view path);

// What a value is, as the failure lines say it: "null", "a text", "a list".
std::string kindName(const Document& value);

// The reason a reply or document member stops the command, for a util::Stop
// in StopIn::Document: "has no member 'entity.name'".
[[noreturn]] void stopAtMember(std::string_view path, std::string_view wanted,
                               const Document* found);

// Typed reads that stop the command when the member is absent or of another
// kind.
const Document& at(const Document& doc, std::string_view path);
std::string text(const Document& doc, std::string_view path);
const Document& object(const Document& doc, std::string_view path);
const Document& list(const Document& doc, std::string_view path);

// The whole document as a text, when it is one; stops otherwise.
std::string asText(const Document& value);

}  // namespace service
