/*
 * Converts framework members of a manifest to the form the create request sends: a version to text
 * and a single runtimes object to a one-element list, ending the command with a Stop for values of
 * the wrong kind.
 */
#include "training/framework_members.h"

#include <cmath>
#include <cstdio>

#include "util/stop.h"

namespace training {

std::string frameworkVersionText(const service::Document& version) {
  if (version.is_string()) return version.get<std::string>();
  if (!version.is_number()) throw util::Stop(1);
  double value = version.get<double>();
  if (!std::isfinite(value)) throw util::Stop(1);
  // Room for the largest double written out in full.
  char buffer[400];
  // One decimal place: 3 gives "3.0" and 2.5 gives "2.5".
  int length = std::snprintf(buffer, sizeof buffer, "%.1f", value);
  if (length < 0 || static_cast<size_t>(length) >= sizeof buffer) {
    throw util::Stop(1);
  }
  return std::string(buffer, static_cast<size_t>(length));
}

void runtimesAsList(service::Document& framework) {
  auto it = framework.find("runtimes");
  if (it == framework.end()) return;
  if (!it->is_object()) throw util::Stop(1);
  service::Document single = std::move(*it);
  *it = service::Document::array({std::move(single)});
}

}  // namespace training
