/*
 * Builds the JSON text of the online and batch deployment requests by appending to strings. Names
 * go through util::appendJsonString, and the batch input and output are copied from the user's
 * document as compact JSON.
 */
#include "deployment/request_bodies.h"

#include "service/documents.h"
#include "util/base64.h"
#include "util/json_text.h"
#include "util/stop.h"

namespace deployment {

namespace {

// Returns the member's compact JSON, or the literal null when the key is absent, so the body
// always has both fields.
std::string memberJson(const service::Document& doc, std::string_view key) {
  const service::Document* member = service::find(doc, key);
  return member ? util::writeJson(*member) : "null";
}

}  // namespace

std::string onlineDeploymentBody(const std::string& name) {
  std::string body = R"({"type":"online","name":)";
  util::appendJsonString(body, name);
  body += '}';
  return body;
}

BatchDeployment batchDeployment(const std::string& name,
                                const std::string& document) {
  service::Document doc;
  // A parse failure and a non-object document both stop with status 1; the Stop carries no reason
  // text.
  try {
    doc = service::parseJson(document);
  } catch (const std::exception&) {
    throw util::Stop(1);
  }
  if (!doc.is_object()) throw util::Stop(1);

  BatchDeployment out;
  out.body = R"({"type":"batch","name":)";
  util::appendJsonString(out.body, name);
  out.body += R"(,"input":)" + memberJson(doc, "input");
  out.body += R"(,"output":)" + memberJson(doc, "output") + "}";
  if (service::has(doc, "sparkCredentials")) {
    const auto& credentials = service::object(doc, "sparkCredentials");
    out.sparkServiceInstance = util::encodeBase64(util::writeJson(credentials));
  }
  return out;
}

}  // namespace deployment
