// `deploy MODEL-ID NAME` and `deploy -b MODEL-ID NAME FILE`: an online or a
// batch deployment, once the model's content is stored.
#include "deployment/deploy.h"

#include <functional>

#include "command_kit/content_file.h"
#include "command_kit/content_status.h"
#include "command_kit/id_hint.h"
#include "command_kit/input_document.h"
#include "command_kit/outcome_wait.h"
#include "command_kit/output_format.h"
#include "deployment/deployments.h"
#include "service/credentials.h"
#include "service/documents.h"
#include "service/error_report.h"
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

// The identifier of the model's deployment named `name`, looked up when the
// reply that created it could not be read; empty when none is found (a
// lookup that gets no reply names only its cause).
std::string findDeploymentByName(service::Session& session,
                                 const std::string& modelId,
                                 const std::string& name) {
  service::Context& ctx = session.context();
  std::string lastRequest = ctx.lastRequest;
  service::Reading reading = ctx.reading;
  std::string found;
  try {
    auto reply = session.send(
        service::Request("GET", service::paths::modelDeployments(
                                    service::instanceId(ctx.env), modelId)));
    service::Document doc = service::parseJson(reply.body);
    const service::Document* resources = service::find(doc, "resources");
    if (resources && resources->is_array()) {
      for (const auto& resource : *resources) {
        const auto* named = service::find(resource, "entity.name");
        const auto* guid = service::find(resource, "metadata.guid");
        if (named && guid && named->is_string() && guid->is_string() &&
            *named == name) {
          found = guid->get<std::string>();
        }
      }
    }
  } catch (...) {
    // Not found: the report says how to look for it.
  }
  ctx.lastRequest = std::move(lastRequest);
  ctx.reading = std::move(reading);
  return found;
}

// A deployment created by a request whose reply could not be read: named,
// with the command that deletes it.
void reportDeploymentLeftBehind(service::Session& session,
                                const std::string& modelId,
                                const std::string& name) {
  service::Context& ctx = session.context();
  std::string id = findDeploymentByName(session, modelId, name);
  if (id.empty()) {
    command_kit::reportLeftBehind(
        ctx, "A deployment named '" + ctx.ui.entityName(name) +
                 "' may have been created; see 'nb ml list deployments " +
                 ctx.ui.entityName(modelId) +
                 "' and delete it with 'nb ml delete deployments " +
                 ctx.ui.entityName(modelId) + " DEPLOYMENT-ID'.");
    return;
  }
  command_kit::reportLeftBehind(
      ctx, "The deployment '" + ctx.ui.entityName(name) + "' (" +
               ctx.ui.entityName(id) +
               ") was created; delete it with 'nb ml delete deployments " +
               ctx.ui.entityName(modelId) + " " + ctx.ui.entityName(id) + "'.");
}

// What a created deployment's reply is shown as: the deployment, or nothing
// after a failure was reported.
using ShowCreated =
    std::function<std::optional<service::Document>(service::Document&)>;

// Waits for the model's content, then sends the deployment request and
// shows the accepted reply. Nothing when the operation ended with its
// reason printed; a reply that cannot be read names the deployment it
// created before the command stops.
std::optional<service::Document> createDeployment(
    service::Context& ctx, const std::string& modelId, const std::string& name,
    std::string body, const std::optional<std::string>& sparkServiceInstance,
    const ShowCreated& show) {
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
                                       service::instanceId(ctx.env), modelId));
  request.body = std::move(body);
  if (sparkServiceInstance) {
    request.extraHeaders.emplace_back("X-Spark-Service-Instance",
                                      *sparkServiceInstance);
  }
  auto reply = session->call(request, {201, 202});
  if (!reply) return std::nullopt;
  try {
    service::Document created = service::decodeReply(ctx, reply->body);
    return show(created);
  } catch (const util::Stop&) {
    reportDeploymentLeftBehind(*session, modelId, name);
    throw;
  }
}

// The created online deployment as a table and the verdict of its status.
std::optional<service::Document> showOnlineDeployment(
    service::Context& ctx, service::Document& created, bool followed) {
  using service::text;
  auto table = ctx.ui.table({"DeploymentId", text(created, "metadata.guid")});
  table.add({"Scoring endpoint", text(created, "entity.scoring_url")});
  table.add({"Name", text(created, "entity.name")});
  table.add({"Type", text(created, "entity.model_type")});
  table.add({"Runtime", text(created, "entity.runtime_environment")});
  std::optional<std::string> status;
  if (service::has(created, "entity.status_details")) {
    status = text(created, "entity.status_details.status");
    table.add({"Status", *status});
  }
  table.add({"Created at", text(created, "metadata.created_at")});
  table.print();
  bool deployed = !status || *status == "DEPLOY_SUCCESS";
  // A script is told of a deployment the service could not bring up by the
  // exit status; one still in progress is not a failure.
  if (status && deploymentOutcome(*status) == command_kit::Outcome::Failed &&
      command_kit::jsonOutput(ctx)) {
    ctx.ui.failed("Deploy model failed");
    return std::nullopt;
  }
  command_kit::keepResult(ctx, created);
  ctx.ui.ok();
  bool going =
      status && deploymentOutcome(*status) == command_kit::Outcome::Going;
  if (status && !(followed && going)) {
    ctx.ui.say(deployed ? "Deploy model successful" : "Deploy model failed");
  }
  return created;
}

// The created batch deployment as a table.
std::optional<service::Document> showBatchDeployment(
    service::Context& ctx, service::Document& created) {
  using service::text;
  auto table = ctx.ui.table({"DeploymentId", text(created, "metadata.guid")});
  table.add({"Name", text(created, "entity.name")});
  table.add({"Model Type", text(created, "entity.model_type")});
  table.add({"Deployment type ", text(created, "entity.type")});
  table.add({"Runtime", text(created, "entity.runtime_environment")});
  table.add({"Created at", text(created, "metadata.created_at")});
  table.print();
  command_kit::keepResult(ctx, created);
  ctx.ui.ok();
  return created;
}

// `followed`: --wait follows the deployment to its outcome, so one still in
// progress gets no verdict here.
std::optional<service::Document> deployModel(service::Context& ctx,
                                             const std::string& modelId,
                                             const std::string& name,
                                             bool followed) {
  return createDeployment(ctx, modelId, name, buildOnlineDeploymentBody(name),
                          std::nullopt, [&](service::Document& created) {
                            return showOnlineDeployment(ctx, created, followed);
                          });
}

std::optional<service::Document> deployModelBatch(service::Context& ctx,
                                                  const std::string& modelId,
                                                  const std::string& name,
                                                  const std::string& document) {
  BatchDeployment batch = buildBatchDeployment(name, document);
  return createDeployment(ctx, modelId, name, std::move(batch.body),
                          batch.sparkServiceInstance,
                          [&](service::Document& created) {
                            return showBatchDeployment(ctx, created);
                          });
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
  service::Document doc = service::objectOrStop(document);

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
    std::string document = command_kit::readInputDocumentOrStdin(ctx, words[2]);
    deployment = deployModelBatch(ctx, words[0], words[1], document);
  } else {
    return command_kit::printUsage(ctx.ui, args);
  }
  if (!args.isSet(command_kit::kWaitOption)) return;
  // Under --wait, a deployment that was not made is a failure.
  if (!deployment) {
    service::stopUnlessExplained(
        ctx, "no deployment was made, so there is none to wait for.");
  }
  waitForDeployment(ctx, words[0], service::text(*deployment, "metadata.guid"));
}

}  // namespace deployment
