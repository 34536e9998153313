// How lists and single resources are printed: numbered tables sorted by a
// time stamp, and two-column detail views.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "command_kit/list_controls.h"
#include "service/context.h"
#include "service/documents.h"
#include "service/request.h"

namespace command_kit {

// One column of a table of resources: its header and how its cell is read,
// either the text at a member path or, for the few computed cells, a
// function of the members it names.
struct Column {
  std::string header;
  std::string member = {};              // the member whose text is the cell
  std::vector<std::string> reads = {};  // what `compute` reads
  std::function<std::string(const service::Document&)> compute = nullptr;
};

// "SI No", then the headers of the columns.
std::vector<std::string> headersOf(const std::vector<Column>& columns);
// The member paths the columns read, in column order.
std::vector<std::string> membersOf(const std::vector<Column>& columns);
// The cells of one resource, in column order.
std::vector<std::string> cellsOf(const std::vector<Column>& columns,
                                 const service::Document& resource);

// The names `--sort` and `--filter` accept for the columns.
std::vector<ColumnName> namesOf(const std::vector<Column>& columns);

// The rows a listing shows after the command's list options (--sort,
// --limit, --filter): positions into rows 0..count-1, which are in the
// listing's own order; all of them, in that order, when no option was
// given. `cell(row, column)` is the text of a cell. An option that names no
// column stops the command (selectRows).
std::vector<std::size_t> shownRows(
    service::Context& ctx, const std::vector<Column>& columns,
    std::size_t count,
    const std::function<std::string_view(std::size_t, std::size_t)>& cell);

// The same for whole resources, in the listing's own order: those shown, in
// the order shown, their cells computed as the table's.
service::Document shownResources(service::Context& ctx,
                                 const std::vector<Column>& columns,
                                 std::vector<service::Document> resources);

// A numbered table of the resources of `list` (a list document, in the
// listing's own order), after the list options; returns the number of rows
// shown. A resource without a text for a cell stops the command.
std::size_t printRows(service::Context& ctx, const std::vector<Column>& columns,
                      const service::Document& list);

struct Listing {
  std::vector<Column> columns = {};
  // Of a resource, only the members the columns read and the sort key are
  // decoded.
  std::string sortKey = "metadata.created_at";
  std::string successLine = {};
};

// Decodes a list reply and prints its `resources`: the table in ascending
// byte order of the text at the sort key (equal keys, and all when there is
// no key, in reply order), numbered, then the records-found line, OK and the
// success line. A resource without a text at the sort key stops the
// command. The body is freed once read, and no resource is held longer than
// it takes to make its row. In json mode, keeps the resources whole instead
// (keepListing).
void printListing(service::Context& ctx, std::string body,
                  const Listing& listing);

// The single-request listing: opens a session, prints `progress` and sends
// `request`; a reply of an `accepted` status is printed as printListing
// prints it, read as it arrives (the body is never held whole), any other
// is reported as a refusal.
void fetchListing(service::Context& ctx, const service::Request& request,
                  const std::string& progress,
                  std::initializer_list<long> accepted, const Listing& listing);

// A detail view: a header row (label and id) and label/value rows.
class DetailView {
 public:
  DetailView(std::string label, std::string id)
      : label_(std::move(label)), id_(std::move(id)) {}
  void row(std::string label, std::string value) {
    rows_.push_back({std::move(label), std::move(value)});
  }
  // Prints the table, OK and the success line; in json mode keeps
  // `resource`, the document the view shows, as the command's result.
  void print(service::Context& ctx, const std::string& successLine,
             const service::Document& resource) const;

 private:
  std::string label_, id_;
  std::vector<std::vector<std::string>> rows_;
};

}  // namespace command_kit
