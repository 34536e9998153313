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

// The name and version of a framework's first runtime, or "-" twice.
std::vector<std::string> readFirstRuntime(const service::Document& framework) {
  const service::Document* runtimes = service::find(framework, "runtimes");
  if (!runtimes || !runtimes->is_array() || runtimes->empty()) {
    return {"-", "-"};
  }
  const service::Document& runtime = runtimes->front();
  return {service::text(runtime, "name"), service::text(runtime, "version")};
}

}  // namespace

void listFrameworks(service::Context& ctx) {
  auto reply =
      service::call(ctx, service::Request("GET", service::paths::frameworks()),
                    "Fetching the list of frameworks ...", {200});
  if (!reply) return;
  service::Document doc = service::decodeReply(ctx, reply->body);
  const service::Document& frameworks = service::list(doc, "frameworks");
  if (command_kit::jsonOutput(ctx))
    return command_kit::keepResult(ctx, frameworks);
  auto table =
      ctx.ui.table({"SI No", "Name", "Version", "Runtimes", "Version"});
  std::size_t number = 0;
  for (const auto& framework : frameworks) {
    std::vector<std::string> row{std::to_string(++number),
                                 service::text(framework, "name"),
                                 service::text(framework, "version")};
    for (auto& cell : readFirstRuntime(framework))
      row.push_back(std::move(cell));
    table.add(row);
  }
  table.print();
  ctx.ui.ok();
  ctx.ui.say("List frameworks successful");
}

std::string frameworkVersionText(const service::Document& version) {
  if (version.is_string()) return version.get<std::string>();
  if (!version.is_number()) {
    service::stopAtMember("framework.version", "a text or a number", &version);
  }
  double value = version.get<double>();
  if (!std::isfinite(value)) {
    throw util::Stop(1, "has a framework.version that is not a finite number",
                     util::StopIn::Document);
  }
  // Room for the largest double written out in full.
  char buffer[400];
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
  service::Document single = std::move(*it);
  *it = service::Document::array({std::move(single)});
}

}  // namespace training
