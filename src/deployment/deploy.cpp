// `deploy MODEL-ID NAME` and `deploy -b MODEL-ID NAME FILE`: an online or a
// batch deployment, once the model's content is stored.
#include "deployment/deploy.h"

#include "command_kit/content_status.h"
#include "command_kit/id_hint.h"
#include "command_kit/input_document.h"
#include "command_kit/outcome_wait.h"
#include "command_kit/output_format.h"
#include "deployment/deployments.h"
#include "service/documents.h"
#include "service/paths.h"
#include "service/session.h"
#include "util/base64.h"
#include "util/json_text.h"
#include "util/stop.h"

namespace deployment {

namespace {

// The member's compact JSON text, or "null" when the document lacks it.
std::string writeMemberJson(const service::Document& doc,
                            std::string_view key) {
  const service::Document* member = service::find(doc, key);
  return member ? util::writeJson(*member) : "null";
}

// Waits for the model's content, then sends the deployment request. The
// accepted reply, or nothing when the operation ended with its reason
// printed.
std::optional<service::Document> createDeployment(
    service::Context& ctx, const std::string& modelId, std::string body,
    const std::optional<std::string>& sparkServiceInstance) {
  auto session = service::Session::open(ctx);
  if (!session) return std::nullopt;
  if (!command_kit::waitForModelContent(*session, modelId)) {
    ctx.ui.failed("Deploy model failed. Try again later.");
    command_kit::hintModelIdKind(ctx, modelId);
    return std::nullopt;
  }
  // The wait may last an hour, longer than a token lives: the request gets a
  // token of its own.
  if (!session->renewToken()) return std::nullopt;
  ctx.ui.say("Deploying the model with MODEL-ID '" +
             ctx.ui.entityName(modelId) + "'...");
  service::Request request("POST", service::paths::modelDeployments(
                                       ctx.env.get("ML_INSTANCE"), modelId));
  request.body = std::move(body);
  if (sparkServiceInstance) {
    request.extraHeaders.emplace_back("X-Spark-Service-Instance",
                                      *sparkServiceInstance);
  }
  auto reply = session->call(request, {201, 202});
  if (!reply) return std::nullopt;
  return service::decodeReply(ctx, reply->body);
}

// `followed`: --wait follows the deployment to its outcome, so one still in
// progress gets no verdict here.
std::optional<service::Document> deployModel(service::Context& ctx,
                                             const std::string& modelId,
                                             const std::string& name,
                                             bool followed) {
  auto reply = createDeployment(ctx, modelId, buildOnlineDeploymentBody(name),
                                std::nullopt);
  if (!reply) return std::nullopt;
  using service::text;
  auto table = ctx.ui.table({"DeploymentId", text(*reply, "metadata.guid")});
  table.add({"Scoring endpoint", text(*reply, "entity.scoring_url")});
  table.add({"Name", text(*reply, "entity.name")});
  table.add({"Type", text(*reply, "entity.model_type")});
  table.add({"Runtime", text(*reply, "entity.runtime_environment")});
  std::optional<std::string> status;
  if (service::has(*reply, "entity.status_details")) {
    status = text(*reply, "entity.status_details.status");
    table.add({"Status", *status});
  }
  table.add({"Created at", text(*reply, "metadata.created_at")});
  table.print();
  bool deployed = !status || *status == "DEPLOY_SUCCESS";
  // A script is told of a deployment the service could not bring up by the
  // exit status; one still in progress is not a failure.
  if (status && deploymentOutcome(*status) == command_kit::Outcome::Failed &&
      command_kit::jsonOutput(ctx)) {
    ctx.ui.failed("Deploy model failed");
    return std::nullopt;
  }
  command_kit::keepResult(ctx, *reply);
  ctx.ui.ok();
  bool going =
      status && deploymentOutcome(*status) == command_kit::Outcome::Going;
  if (status && !(followed && going)) {
    ctx.ui.say(deployed ? "Deploy model successful" : "Deploy model failed");
  }
  return reply;
}

std::optional<service::Document> deployModelBatch(service::Context& ctx,
                                                  const std::string& modelId,
                                                  const std::string& name,
                                                  const std::string& document) {
  BatchDeployment batch = buildBatchDeployment(name, document);
  auto reply = createDeployment(ctx, modelId, std::move(batch.body),
                                batch.sparkServiceInstance);
  if (!reply) return std::nullopt;
  using service::text;
  auto table = ctx.ui.table({"DeploymentId", text(*reply, "metadata.guid")});
  table.add({"Name", text(*reply, "entity.name")});
  table.add({"Model Type", text(*reply, "entity.model_type")});
  table.add({"Deployment type ", text(*reply, "entity.type")});
  table.add({"Runtime", text(*reply, "entity.runtime_environment")});
  table.add({"Created at", text(*reply, "metadata.created_at")});
  table.print();
  command_kit::keepResult(ctx, *reply);
  ctx.ui.ok();
  return reply;
}

}  // namespace

std::string buildOnlineDeploymentBody(const std::string& name) {
  std::string body = R"({"type":"online","name":)";
  util::appendJsonString(body, name);
  body += '}';
  return body;
}

BatchDeployment buildBatchDeployment(const std::string& name,
                                     const std::string& document) {
  service::Document doc;
  try {
    doc = service::parseJson(document);
  } catch (const std::exception&) {
    throw util::Stop(1);
  }
  if (!doc.is_object()) throw util::Stop(1);

  BatchDeployment out;
  out.body = R"({"type":"batch","name":)";
  util::appendJsonString(out.body, name);
  out.body += R"(,"input":)" + writeMemberJson(doc, "input");
  out.body += R"(,"output":)" + writeMemberJson(doc, "output") + "}";
  if (service::has(doc, "sparkCredentials")) {
    const auto& credentials = service::object(doc, "sparkCredentials");
    out.sparkServiceInstance = util::encodeBase64(util::writeJson(credentials));
  }
  return out;
}

void runDeploy(service::Context& ctx, const command_kit::CommandArgs& args) {
  const auto& words = args.words;
  std::optional<service::Document> deployment;
  if (words.size() == 2) {
    deployment = deployModel(ctx, words[0], words[1],
                             args.isSet(command_kit::kWaitOption));
  } else if (words.size() == 3 && args.isSet(kBatchOption)) {
    std::string document = command_kit::readInputDocument(ctx, words[2]);
    deployment = deployModelBatch(ctx, words[0], words[1], document);
  } else {
    return command_kit::printUsage(ctx.ui, args);
  }
  if (!args.isSet(command_kit::kWaitOption)) return;
  // Under --wait, a deployment that was not made is a failure.
  if (!deployment) throw util::Stop(1);
  waitForDeployment(ctx, words[0], service::text(*deployment, "metadata.guid"));
}

}  // namespace deployment
