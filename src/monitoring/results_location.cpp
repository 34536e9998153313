/*
 * Builds the storage client settings, the bucket and the key prefix from the
 * `entity.training_results_reference` of a run's status document.
 */
#include "monitoring/results_location.h"

#include "util/stop.h"

namespace monitoring {

ResultsLocation readResultsLocation(service::Context& ctx,
                                    const service::Document& status) {
  const service::Document& reference =
      service::object(status, "entity.training_results_reference");
  const service::Document& connection =
      service::object(reference, "connection");

  ResultsLocation location;
  location.client.accessKeyId = service::text(connection, "access_key_id");
  location.client.secretAccessKey =
      service::text(connection, "secret_access_key");
  location.client.endpoint = service::text(connection, "endpoint_url");
  // If regionOf yields no region for the endpoint, the command stops with status 1 and prints no
  // message of its own.
  auto region = regionOf(location.client.endpoint);
  if (!region) throw util::Stop(1);
  location.client.region = *region;

  // A `target` gives only a bucket, so modelLocation stays empty and logKey() yields
  // "/training-log.txt".
  if (service::has(reference, "target")) {
    location.bucket =
        service::text(service::object(reference, "target"), "bucket");
    return location;
  }
  const service::Document& place = service::object(reference, "location");
  location.bucket = service::text(place, "bucket");
  // Checked with has() first so that this case is reported by name before stopping.
  if (!service::has(place, "model_location")) {
    ctx.ui.failed("Model location not found.");
    throw util::Stop(1);
  }
  location.modelLocation = service::text(place, "model_location");
  return location;
}

}  // namespace monitoring
