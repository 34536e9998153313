// `list training-runs`: every run, oldest submission first.
#include "service/documents.h"
#include "service/listing.h"
#include "service/paths.h"
#include "service/session.h"
#include "training/operations.h"

namespace training {

void listTrainingRuns(service::Context& ctx) {
  auto reply = service::call(
      ctx, service::Request("GET", service::paths::trainingRuns()),
      "Fetching the list of training runs ...", {200, 202});
  if (!reply) return;
  service::Listing listing;
  listing.headers = {"SI No",     "Name",    "guid",        "status",
                     "framework", "version", "submitted-at"};
  listing.sortKey = "entity.status.submitted_at";
  listing.members = {"entity.model_definition.name", "metadata.guid",
                     "entity.status.state",
                     "entity.model_definition.framework"};
  listing.cells = [](const service::Document& run) {
    using service::text;
    return std::vector<std::string>{
        text(run, "entity.model_definition.name"),
        text(run, "metadata.guid"),
        text(run, "entity.status.state"),
        text(run, "entity.model_definition.framework.name"),
        text(run, "entity.model_definition.framework.version"),
        text(run, "entity.status.submitted_at"),
    };
  };
  listing.successLine = "List all training-runs successful";
  service::printListing(ctx, std::move(reply->body), listing);
}

}  // namespace training
