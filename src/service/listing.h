// How lists and single resources are printed: numbered tables sorted by a
// time stamp, and two-column detail views.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "service/context.h"
#include "service/documents.h"

namespace service {

struct Listing {
  std::vector<std::string> headers;  // "SI No" first
  std::string sortKey = "metadata.created_at";
  // The member paths of a resource that `cells` reads (the sort key is
  // kept too); nothing else of a resource is decoded.
  std::vector<std::string> members;
  // The cells of one resource after its number.
  std::function<std::vector<std::string>(const Document&)> cells;
  std::string successLine;
};

// Decodes a list reply and prints its `resources`: the table in ascending
// byte order of the text at the sort key (equal keys, and all when there is
// no key, in reply order), numbered, then the records-found line, OK and the
// success line. A resource without a text at the sort key stops the
// command. The body is freed once read, and no resource is held longer than
// it takes to make its row.
void printListing(Context& ctx, std::string body, const Listing& listing);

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
