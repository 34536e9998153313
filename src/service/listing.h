// How lists and single resources are printed: numbered tables sorted by a
// time stamp, and two-column detail views.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "service/context.h"
#include "service/documents.h"

namespace service {

// The resources in ascending byte order of the text at `keyPath`; equal keys
// keep their reply order. A key that is absent or not a text stops the
// command.
std::vector<const Document*> sortedByText(const Document& resources,
                                          std::string_view keyPath);

struct Listing {
  std::vector<std::string> headers;  // "SI No" first
  std::string sortKey = "metadata.created_at";
  // The cells of one resource after its number.
  std::function<std::vector<std::string>(const Document&)> cells;
  std::string successLine;
};

// Prints the `resources` of a list reply: the sorted, numbered table, the
// records-found line, OK and the success line.
void printListing(Context& ctx, const Document& reply, const Listing& listing);

// A detail view: a header row (label and id) and label/value rows.
class DetailView {
 public:
  DetailView(std::string label, std::string id)
      : label_(std::move(label)), id_(std::move(id)) {}
  void row(std::string label, std::string value) {
    rows_.push_back({std::move(label), std::move(value)});
  }
  // Prints the table, OK and the success line.
  void print(Context& ctx, const std::string& successLine) const;

 private:
  std::string label_, id_;
  std::vector<std::vector<std::string>> rows_;
};

}  // namespace service
