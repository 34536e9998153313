// `list training-definitions`: the only paged collection. Every page is read
// with a fresh token, merged into the definitions read so far, and the whole
// is printed as one table once the last page is in.
#include <optional>
#include <set>

#include "service/credentials.h"
#include "service/documents.h"
#include "service/listing.h"
#include "service/paths.h"
#include "service/session.h"
#include "training/definition_pages.h"
#include "training/operations.h"
#include "transport/url.h"

namespace training {

namespace {

// The table's columns; the merge of the pages reads the creation time too.
const std::vector<service::Column>& definitionColumns() {
  static const std::vector<service::Column> columns{
      {"Name", "entity.name"},
      {"guid", "metadata.guid"},
      {"framework", "entity.framework.name"},
      {"version", "entity.framework.version"},
      {"created-at", "metadata.created_at"}};
  return columns;
}

struct Page {
  std::vector<service::Document> resources;
  std::optional<std::string> next;  // the address of the following page
};

// One page, or nullopt after the service's refusal has been reported.
std::optional<Page> readPage(service::Session& session,
                             const service::Request& request) {
  auto reply = session.call(request, {200, 202});
  if (!reply) return std::nullopt;
  // Of a definition, what the table reads; `next` is kept.
  util::ListFilter filter;
  filter.listKey = "resources";
  filter.members = service::membersOf(definitionColumns());
  service::Document doc =
      service::decodeListReply(session.context(), std::move(reply->body), filter);
  Page page;
  auto& resources = service::list(doc, "resources");
  page.resources.reserve(resources.size());
  for (auto& item : doc["resources"]) page.resources.push_back(std::move(item));
  if (service::has(doc, "next")) {
    page.next = service::text(service::object(doc, "next"), "url");
  }
  return page;
}

void displayListTrainingDefinitions(
    service::Context& ctx, const std::vector<service::Document>& definitions) {
  const auto& columns = definitionColumns();
  auto table = ctx.ui.table(service::headersOf(columns));
  std::size_t position = 0;
  for (const auto& definition : definitions) {
    ++position;
    std::string framework = service::text(definition, "entity.framework.name");
    if (hiddenFramework(framework)) continue;
    std::vector<std::string> row{std::to_string(position)};
    for (auto& cell : service::cellsOf(columns, definition)) {
      row.push_back(std::move(cell));
    }
    table.add(row);
  }
  table.print();
  const std::string count = std::to_string(definitions.size());
  ctx.ui.say("\n" + count + " records found.");
  ctx.ui.ok();
  ctx.ui.say("List all training-definitions successful");
}

}  // namespace

void listTrainingDefinitions(service::Context& ctx) {
  auto session = service::Session::open(ctx);
  if (!session) return;
  ctx.ui.say("Fetching the list of training-definitions ...");
  const std::string base = service::baseUrl(ctx.env);
  service::Request first("GET", service::paths::trainingDefinitionsFirstPage());
  auto page = readPage(*session, first);
  if (!page) return;
  std::vector<service::Document> definitions = std::move(page->resources);
  std::set<std::string> fetched{base + first.path};

  std::optional<std::string> next = std::move(page->next);
  while (next) {
    // The token goes only to the service's own address, and a page is read
    // once: a reply cannot send the listing elsewhere or round in a circle.
    if (!transport::sameOrigin(*next, base)) {
      ctx.ui.failed("Refusing to follow the next page at '" +
                    ctx.ui.entityName(*next) +
                    "': it is not on the service's address.");
      return;
    }
    if (!fetched.insert(*next).second) {
      ctx.ui.failed("The next page at '" + ctx.ui.entityName(*next) +
                    "' has already been read: the listing does not end.");
      return;
    }
    if (!session->renewToken()) return;
    service::Request request;
    request.url = *next;
    page = readPage(*session, request);
    if (!page) return;
    if (!page->resources.empty()) {
      definitions =
          mergeByCreatedAt(std::move(definitions), std::move(page->resources));
    }
    next = std::move(page->next);
  }
  displayListTrainingDefinitions(ctx, definitions);
}

}  // namespace training
