// Training definitions: the only paged collection (every page is read with
// a fresh token, merged into the definitions read so far, and the whole is
// printed as one table once the last page is in), the detail view of one,
// deleting one, and storing one with its content.
#include "training/training_definitions.h"

#include <utf8proc.h>

#include <optional>
#include <set>

#include "command_kit/content_file.h"
#include "command_kit/input_document.h"
#include "command_kit/listing.h"
#include "command_kit/output_format.h"
#include "service/credentials.h"
#include "service/paths.h"
#include "service/session.h"
#include "training/definition_creation.h"
#include "transport/url.h"

namespace training {

namespace {

struct Page {
  std::vector<service::Document> resources;
  std::optional<std::string> next;  // the address of the following page
};

// One page, or nullopt after the service's refusal has been reported.
std::optional<Page> readPage(service::Session& session,
                             const service::Request& request) {
  auto reply = session.call(request, {200, 202});
  if (!reply) return std::nullopt;
  // Of a definition, what the table reads (all of it for JSON); `next` is
  // kept.
  service::Context& ctx = session.context();
  service::Document doc;
  if (command_kit::jsonOutput(ctx)) {
    doc = service::decodeReply(ctx, reply->body);
  } else {
    util::ListFilter filter;
    filter.listKey = "resources";
    filter.members = command_kit::membersOf(definitionColumns());
    doc = service::decodeListReply(ctx, reply->body, filter);
  }
  Page page;
  auto& resources = service::list(doc, "resources");
  page.resources.reserve(resources.size());
  for (auto& item : doc["resources"]) page.resources.push_back(std::move(item));
  if (service::has(doc, "next")) {
    page.next = service::text(service::object(doc, "next"), "url");
  }
  return page;
}

bool hasHiddenFramework(const service::Document& definition) {
  return isHiddenFramework(service::text(definition, "entity.framework.name"));
}

// The definitions of hidden frameworks are counted on standard error, so
// that the numbers missing from "SI No" (and the count above the rows) are
// explained.
void sayHidden(service::Context& ctx, std::size_t hidden) {
  if (hidden == 0) return;
  ctx.ui.errorText(
      "Not shown: " + std::to_string(hidden) +
      (hidden == 1 ? " training definition" : " training definitions") +
      " of the frameworks mllib and qorix.\n");
}

// For JSON, the definitions the table shows, whole.
void keepShownDefinitions(service::Context& ctx,
                          std::vector<service::Document> definitions) {
  std::vector<service::Document> visible;
  for (auto& definition : definitions) {
    if (!hasHiddenFramework(definition)) {
      visible.push_back(std::move(definition));
    }
  }
  sayHidden(ctx, definitions.size() - visible.size());
  command_kit::keepResult(ctx,
                          command_kit::shownResources(ctx, definitionColumns(),
                                                      std::move(visible)));
}

void printDefinitionTable(service::Context& ctx,
                          const std::vector<service::Document>& definitions) {
  const auto& columns = definitionColumns();
  std::size_t hidden = 0;
  std::size_t count = definitions.size();
  if (ctx.listControls.given()) {
    // The rows the options pick are numbered as shown, and counted.
    service::Document visible = service::Document::array();
    for (const auto& definition : definitions) {
      if (hasHiddenFramework(definition)) {
        ++hidden;
      } else {
        visible.push_back(definition);
      }
    }
    count = command_kit::printRows(ctx, columns, visible);
  } else {
    auto table = ctx.ui.table(command_kit::headersOf(columns));
    std::size_t position = 0;
    for (const auto& definition : definitions) {
      ++position;
      if (hasHiddenFramework(definition)) {
        ++hidden;
        continue;
      }
      std::vector<std::string> row{std::to_string(position)};
      for (auto& cell : command_kit::cellsOf(columns, definition)) {
        row.push_back(std::move(cell));
      }
      table.add(row);
    }
    table.print();
  }
  sayHidden(ctx, hidden);
  ctx.ui.say("\n" + std::to_string(count) + " records found.");
  ctx.ui.ok();
  ctx.ui.say("List all training-definitions successful");
}

}  // namespace

const std::vector<command_kit::Column>& definitionColumns() {
  static const std::vector<command_kit::Column> columns{
      {"Name", "entity.name"},
      {"guid", "metadata.guid"},
      {"framework", "entity.framework.name"},
      {"version", "entity.framework.version"},
      {"created-at", "metadata.created_at"}};
  return columns;
}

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
  if (command_kit::jsonOutput(ctx)) {
    return keepShownDefinitions(ctx, std::move(definitions));
  }
  printDefinitionTable(ctx, definitions);
}

void showTrainingDefinition(service::Context& ctx, const std::string& id) {
  auto reply = service::call(
      ctx, service::Request("GET", service::paths::trainingDefinition(id)),
      "Fetching the training-definition details with ID '" +
          ctx.ui.entityName(id) + "' ...",
      {200, 202});
  if (!reply) return;
  service::Document doc = service::decodeReply(ctx, reply->body);
  using service::text;
  command_kit::DetailView view("TrainingDefinitiontId",
                               text(doc, "metadata.guid"));
  view.row("name", text(doc, "entity.name"));
  view.row("framework name", text(doc, "entity.framework.name"));
  view.row("framework version", text(doc, "entity.framework.version"));
  view.row("url", text(doc, "metadata.url"));
  view.row("created_at", text(doc, "metadata.created_at"));
  view.print(ctx, "Show training-definitions details successful", doc);
}

void deleteTrainingDefinition(service::Context& ctx, const std::string& id) {
  auto request =
      service::Request("DELETE", service::paths::trainingDefinition(id));
  if (!service::call(ctx, request,
                     "Deleting the training-definition '" +
                         ctx.ui.entityName(id) + "' ...",
                     {204})) {
    return;
  }
  ctx.ui.ok();
  ctx.ui.say("Delete training-definition successful");
}

void storeTrainingDefinition(service::Context& ctx,
                             const std::string& contentPath,
                             const std::string& manifestPath) {
  // The content is streamed when uploaded; it is opened first (a source
  // that is not a regular file is copied whole), before the manifest is
  // read and before anything is created.
  util::ContentSource content =
      command_kit::openContentOrStop(ctx, contentPath);
  std::string manifest = command_kit::readInputDocument(ctx, manifestPath);
  ctx.ui.say("Creating training-definition ...");
  auto definition = createDefinitionFromManifest(ctx, manifest);
  if (!definition) return;
  bool uploaded = command_kit::stepAfterCreate(
      ctx, describeDefinitionWithoutContent(ctx, *definition), [&] {
        return uploadDefinitionContent(ctx, content.bodyPath(), *definition);
      });
  if (!uploaded) return;
  command_kit::keepResult(ctx, definition->resource);
  ctx.ui.ok();
  ctx.ui.say("training-definition ID is '" +
             ctx.ui.entityName(definition->definitionId) +
             "' and version ID is '" +
             ctx.ui.entityName(definition->versionId) + "'");
}

std::vector<service::Document> mergeByCreatedAt(
    std::vector<service::Document> accumulated,
    std::vector<service::Document> page) {
  std::vector<service::Document> merged;
  merged.reserve(accumulated.size() + page.size());
  std::size_t a = 0, b = 0;
  while (a < accumulated.size() && b < page.size()) {
    if (service::text(accumulated[a], "metadata.created_at") >
        service::text(page[b], "metadata.created_at")) {
      merged.push_back(std::move(page[b++]));
    } else {
      merged.push_back(std::move(accumulated[a++]));
    }
  }
  for (; a < accumulated.size(); ++a)
    merged.push_back(std::move(accumulated[a]));
  for (; b < page.size(); ++b) merged.push_back(std::move(page[b]));
  return merged;
}

bool isHiddenFramework(std::string_view name) {
  // Lower-cased code point by code point (simple case mapping), so that
  // e.g. the Kelvin sign or a dotted capital I count as their letters.
  std::string folded;
  auto bytes = reinterpret_cast<const utf8proc_uint8_t*>(name.data());
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(name.size());
  while (left > 0) {
    utf8proc_int32_t code = 0;
    utf8proc_ssize_t used = utf8proc_iterate(bytes, left, &code);
    if (used <= 0) return false;  // not UTF-8: neither of the two names
    code = utf8proc_tolower(code);
    if (code >= 0x80) return false;
    folded += static_cast<char>(code);
    bytes += used;
    left -= used;
  }
  return folded == "mllib" || folded == "qorix";
}

}  // namespace training
