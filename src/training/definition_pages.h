// The pieces of the paged training-definition listing: the merge of a page
// into the definitions read so far, and the frameworks the listing hides.
#pragma once

#include <string_view>
#include <vector>

#include "service/documents.h"

namespace training {

// Merges `page` into `accumulated`, both taken to be in ascending byte order
// of `metadata.created_at`; on equal keys the accumulated definition comes
// first. Every element of both appears once. A definition without a text
// `metadata.created_at` that has to be compared stops the command.
std::vector<service::Document> mergeByCreatedAt(
    std::vector<service::Document> accumulated,
    std::vector<service::Document> page);

// True for the framework names the listing does not show: "mllib" and
// "qorix" in any mix of upper and lower case.
bool hiddenFramework(std::string_view name);

}  // namespace training
