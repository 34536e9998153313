// Frameworks: `list frameworks` and the framework members of a manifest.
#include "training/frameworks.h"

#include <cmath>
#include <cstdio>

#include "command_kit/output_format.h"
#include "service/paths.h"
#include "service/session.h"
#include "util/stop.h"

namespace training {

namespace {

// The `member` of a framework's first runtime, or "-".
std::string readFirstRuntime(const service::Document& framework,
                             const std::string& member) {
  // An absent `runtimes`, one that is not a list, or an empty list gives "-", so each row still
  // gets a cell. Only the first runtime is read, so for a framework with two runtimes the table
  // shows just the first one's value.
  const service::Document* runtimes = service::find(framework, "runtimes");
  if (!runtimes || !runtimes->is_array() || runtimes->empty()) return "-";
  return service::text(runtimes->front(), member);
}

}  // namespace

// The list is built once, on the first call, and handed out by reference, so the table and the
// JSON result use the same columns. Name and Version are plain member reads; the runtime pair is
// filled in by the compute functions below.
const std::vector<command_kit::Column>& frameworkColumns() {
  // The runtime columns are computed; their member paths name them for
  // --sort and --filter.
  static const std::vector<command_kit::Column> columns{
      {"Name", "name"},
      {"Version", "version"},
      {.header = "Runtimes",
       .member = "runtimes.name",
       .compute =
           [](const service::Document& framework) {
             return readFirstRuntime(framework, "name");
           }},
      {.header = "Version",
       .member = "runtimes.version",
       .compute = [](const service::Document& framework) {
         return readFirstRuntime(framework, "version");
       }}};
  return columns;
}

void listFrameworks(service::Context& ctx) {
  auto reply =
      service::call(ctx, service::Request("GET", service::paths::frameworks()),
                    "Fetching the list of frameworks ...", {200});
  // An empty reply ends the command here, with neither the table nor the success message printed.
  if (!reply) return;
  service::Document doc = service::decodeReply(ctx, reply->body);
  const service::Document& frameworks = service::list(doc, "frameworks");
  // With JSON output the frameworks go into the kept result through the same columns. The function
  // then returns before the ok mark and the success text, which belong to the table form only.
  if (command_kit::jsonOutput(ctx)) {
    std::vector<service::Document> all(frameworks.begin(), frameworks.end());
    return command_kit::keepResult(
        ctx,
        command_kit::shownResources(ctx, frameworkColumns(), std::move(all)));
  }
  command_kit::printRows(ctx, frameworkColumns(), frameworks);
  ctx.ui.ok();
  ctx.ui.say("List frameworks successful");
}

std::string frameworkVersionText(const service::Document& version) {
  // A text is returned unchanged, so "1.10" stays "1.10", while the number 1.10 becomes "1.1".
  if (version.is_string()) return version.get<std::string>();
  if (!version.is_number()) {
    service::stopAtMember("framework.version", "a text or a number", &version);
  }
  double value = version.get<double>();
  // Infinity and NaN are refused before formatting, because "%.1f" would write them as words
  // rather than as a version.
  if (!std::isfinite(value)) {
    throw util::Stop(1, "has a framework.version that is not a finite number",
                     util::StopIn::Document);
  }
  // Room for the largest double written out in full.
  char buffer[400];
  // printf rounds to one digit after the point: 2 gives "2.0" and 2.34 gives "2.3". The largest
  // finite double, about 1.8e308, has 309 integer digits; with a sign and ".0" it still fits in
  // the 400 bytes.
  int length = std::snprintf(buffer, sizeof buffer, "%.1f", value);
  if (length < 0 || static_cast<size_t>(length) >= sizeof buffer) {
    throw util::Stop(1, "has a framework.version that cannot be written out",
                     util::StopIn::Document);
  }
  return std::string(buffer, static_cast<size_t>(length));
}

void makeRuntimesList(service::Document& framework) {
  auto it = framework.find("runtimes");
  if (it == framework.end()) return;
  if (!it->is_object()) {
    service::stopAtMember("framework.runtimes", "an object", &*it);
  }
  // The object is moved out before `*it` is assigned, so the new one-element array holds the
  // former runtimes object under the same key. An absent `runtimes` has already returned
  // untouched.
  service::Document single = std::move(*it);
  *it = service::Document::array({std::move(single)});
}

}  // namespace training
