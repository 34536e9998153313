/*
 * Turns document text into a JSON-object document and documents into wire text, turning any parse
 * failure, non-object value or write failure into util::Stop(1).
 */
#include "repository/json_body.h"

#include "util/json_text.h"
#include "util/stop.h"

namespace repository {

// Any std::exception from parsing becomes Stop(1); text that parses but is not an object, such as
// "[1,2]", also stops.
service::Document objectFromText(const std::string& text) {
  service::Document doc;
  try {
    doc = service::parseJson(text);
  } catch (const std::exception&) {
    throw util::Stop(1);
  }
  if (!doc.is_object()) throw util::Stop(1);
  return doc;
}

// Only std::domain_error from writeJson is turned into Stop(1); other exceptions pass through
// unchanged.
std::string wireJson(const service::Document& doc) {
  try {
    return util::writeJson(doc);
  } catch (const std::domain_error&) {
    throw util::Stop(1);
  }
}

}  // namespace repository
