// `list training-runs`: every run, oldest submission first.
#include "service/documents.h"
#include "service/listing.h"
#include "service/paths.h"
#include "service/session.h"
#include "training/operations.h"

namespace training {

// Requests every run in one call, accepting 200 or 202, then hands the raw body to printListing
// with six columns and submission time as the sort key.
void listTrainingRuns(service::Context& ctx) {
  auto reply = service::call(
      ctx, service::Request("GET", service::paths::trainingRuns()),
      "Fetching the list of training runs ...", {200, 202});
  // A failed call ends the command here, with nothing printed by this function.
  if (!reply) return;
  service::Listing listing{
      .columns = {{"Name", "entity.model_definition.name"},
                  {"guid", "metadata.guid"},
                  {"status", "entity.status.state"},
                  {"framework", "entity.model_definition.framework.name"},
                  {"version", "entity.model_definition.framework.version"},
                  {"submitted-at", "entity.status.submitted_at"}},
      .sortKey = "entity.status.submitted_at",
      .successLine = "List all training-runs successful"};
  // The body is moved in, so reply no longer holds it after this line.
  service::printListing(ctx, std::move(reply->body), listing);
}

}  // namespace training
