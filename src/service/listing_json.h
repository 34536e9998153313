// A listing for scripts: the resources of a list reply, each whole as the
// service sent it, in the order the table would show them.
#pragma once

#include <string>
#include <vector>

#include "service/context.h"
#include "service/documents.h"
#include "service/listing.h"

namespace service {

// The whole reply is decoded (with the nesting cap), and its `resources`
// sorted as printListing sorts its rows; a resource without a text at the
// sort key stops the command, as it does there. Keeps the list as the
// command's result (keepResult).
void keepListing(Context& ctx, std::string body, const Listing& listing);

// The elements in ascending byte order of the text at `sortKey`, equal keys
// (and all, when the key is empty) in the order given.
Document sortedByKey(std::vector<Document> resources,
                     const std::string& sortKey);

}  // namespace service
