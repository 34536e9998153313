/*
 * Loads the ended runs named by --compare into a MetricView. For each run id in turn,
 * readComparedRuns fetches the run's status and rejects a run that is still going. It then fetches
 * the run's stored metrics file and adds it with the run's display name. The first problem is
 * reported and throws util::Stop, so no later run is read.
 */
#include "monitoring/run_comparison.h"

#include <string>

#include "command_kit/run_state.h"
#include "monitoring/stored_results.h"
#include "service/documents.h"
#include "service/paths.h"
#include "service/request.h"
#include "terminal/width.h"
#include "util/stop.h"

namespace monitoring {

namespace {

// The status document of a compared run; a run the service does not know
// stops the command.
service::Document readComparedStatus(service::Session& session,
                                     const std::string& runId) {
  service::Context& ctx = session.context();
  transport::HttpResponse reply =
      session.send(service::Request("GET", service::paths::trainingRun(runId)));
  // Only a 404 gets this message; any other reply is passed to decodeReply.
  if (reply.status == 404) {
    ctx.ui.failed("The training-run with ID '" + ctx.ui.entityName(runId) +
                  "' given to --compare does not exist.");
    throw util::Stop(1, util::kReported);
  }
  service::Document status = service::decodeReply(ctx, reply.body);
  // The result is discarded; the call stands as the check that `entity` is an object.
  service::object(status, "entity");
  return status;
}

}  // namespace

std::string runDisplayName(const service::Document& status) {
  const service::Document* name =
      service::find(status, "entity.model_definition.name");
  // A name that is missing or not a string yields an empty text rather than stopping the command.
  return name && name->is_string() ? name->get<std::string>() : std::string();
}

void readComparedRuns(service::Session& session, MetricView& view) {
  service::Context& ctx = session.context();
  for (const std::string& runId : view.comparedRuns()) {
    service::Document status = readComparedStatus(session, runId);
    std::string state = service::text(status, "entity.status.state");
    // Only a state that runOutcome classes as Going is refused; every final state, whatever its
    // outcome, goes on to the metrics fetch.
    if (command_kit::runOutcome(state) == command_kit::Outcome::Going) {
      ctx.ui.failed(
          "Training run '" + ctx.ui.entityName(runId) +
          "' is still going: --compare draws the stored metrics of runs that "
          "have ended. Follow it with 'nb ml monitor training-runs " +
          terminal::visible(runId) +
          " metrics --chart', or compare it once it has ended.");
      throw util::Stop(1, util::kReported);
    }
    std::string file = fetchStoredMetrics(ctx, runId, status);
    view.addComparedRun(runId, runDisplayName(status), file);
  }
}

}  // namespace monitoring
