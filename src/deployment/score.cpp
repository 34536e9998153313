// `score FILE`: one scoring request to an online deployment, described by a
// JSON file with `modelId`, `deploymentId` and `payload`.
#include "deployment/score.h"

#include "command_kit/input_document.h"
#include "command_kit/output_format.h"
#include "service/credentials.h"
#include "service/documents.h"
#include "service/error_report.h"
#include "service/paths.h"
#include "service/session.h"
#include "terminal/width.h"
#include "util/json_text.h"
#include "util/stop.h"

namespace deployment {

namespace {

// Posts the payload text as the body to the online scoring path of the instance given by
// service::instanceId. Only status 200 counts as success. When there is no reply, it returns
// before printing OK.
void scoreDeployment(service::Context& ctx, const std::string& modelId,
                     const std::string& deploymentId,
                     const std::string& payload) {
  service::Request request(
      "POST", service::paths::onlineScoring(service::instanceId(ctx.env),
                                            modelId, deploymentId));
  request.body = payload;
  auto reply = service::call(ctx, request,
                             "Fetching scoring results for the deployment '" +
                                 ctx.ui.entityName(deploymentId) + "' ...",
                             {200});
  if (!reply) return;
  // With JSON output the raw reply body is kept for the JSON printer; otherwise it is printed for
  // the terminal.
  if (command_kit::jsonOutput(ctx)) {
    command_kit::keepReply(ctx, reply->body);
  } else {
    ctx.ui.say(terminal::visible(reply->body));  // control characters escaped
  }
  ctx.ui.ok();
  ctx.ui.say("Score request successful");
}

}  // namespace

// Reads the file, or standard input, and fills path with the name used in messages. It then parses
// the document and sends its payload to the deployment it names.
void runScore(service::Context& ctx, const command_kit::CommandArgs& args) {
  if (args.words.size() != 1) {
    command_kit::printUsage(ctx.ui, args);
    return;
  }
  // "-" reads the scoring document from standard input.
  std::string path;
  std::string content =
      command_kit::readFileOrStdinOrStop(ctx, args.words[0], path);
  service::readingDocument(ctx, "the file '" + path + "'");
  service::Document doc;
  // A JSON parse error prints where the text broke and stops with status 1, marked kReported.
  try {
    doc = service::parseJson(content);
  } catch (const nlohmann::json::parse_error& e) {
    ctx.ui.say("Cannot unmarshal the json");
    command_kit::sayJsonParseError(ctx, path, content, e);
    throw util::Stop(1, util::kReported);
  } catch (const std::exception&) {
  }
  // A document that parsed but is not an object stops with status 1, and the reason is tied to the
  // document.
  if (!doc.is_object()) {
    ctx.ui.say("Cannot unmarshal the json");
    throw util::Stop(1, "is not a JSON object", util::StopIn::Document);
  }
  // The payload is sent as the compact JSON of that object, so the layout of the file does not
  // reach the request.
  std::string payload = util::writeJson(service::object(doc, "payload"));
  std::string modelId = service::text(doc, "modelId");
  std::string deploymentId = service::text(doc, "deploymentId");
  scoreDeployment(ctx, modelId, deploymentId, payload);
}

}  // namespace deployment
