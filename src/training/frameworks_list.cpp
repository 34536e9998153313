// `list frameworks`: the frameworks the service trains with, in its order.
#include "service/documents.h"
#include "service/paths.h"
#include "service/session.h"
#include "training/operations.h"

namespace training {

namespace {

// The name and version of a framework's first runtime, or "-" twice.
std::vector<std::string> firstRuntime(const service::Document& framework) {
  const service::Document* runtimes = service::find(framework, "runtimes");
  // Absent, non-list or empty runtimes yield two dashes, so every row keeps five cells for the
  // five headers.
  if (!runtimes || !runtimes->is_array() || runtimes->empty()) {
    return {"-", "-"};
  }
  const service::Document& runtime = runtimes->front();
  return {service::text(runtime, "name"), service::text(runtime, "version")};
}

}  // namespace

void listFrameworks(service::Context& ctx) {
  auto reply = service::call(
      ctx, service::Request("GET", service::paths::frameworks()),
      "Fetching the list of frameworks ...", {200});
  if (!reply) return;
  service::Document doc = service::decodeReply(ctx, reply->body);
  const service::Document& frameworks = service::list(doc, "frameworks");
  auto table =
      ctx.ui.table({"SI No", "Name", "Version", "Runtimes", "Version"});
  // Serial numbers start at 1: the pre-increment turns 0 into 1 for the first framework and 2 for
  // the second, in the service's order.
  std::size_t number = 0;
  for (const auto& framework : frameworks) {
    std::vector<std::string> row{std::to_string(++number),
                                 service::text(framework, "name"),
                                 service::text(framework, "version")};
    // The runtime's name and version fill the last two cells, after SI No, Name and Version.
    for (auto& cell : firstRuntime(framework)) row.push_back(std::move(cell));
    table.add(row);
  }
  table.print();
  ctx.ui.ok();
  ctx.ui.say("List frameworks successful");
}

}  // namespace training
