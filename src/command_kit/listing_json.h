// A listing for scripts: the resources of a list reply, each whole as the
// service sent it, in the order the table would show them.
#pragma once

#include <string>
#include <vector>

#include "command_kit/listing.h"
#include "service/context.h"
#include "service/documents.h"

namespace command_kit {

// The reply's `resources` sorted as printListing sorts its rows, and chosen
// by the list options as there; a resource without a text at the sort key
// (or, with list options, at a column's member) stops the command, as it
// does there. Keeps the list as the command's result, each resource in the
// wire form (keepResult), re-encoded from its text in the reply rather than
// decoded whole.
void keepListing(service::Context& ctx, std::string body,
                 const Listing& listing);

// The elements in ascending byte order of the text at `sortKey`, equal keys
// (and all, when the key is empty) in the order given.
service::Document sortedByKey(std::vector<service::Document> resources,
                              const std::string& sortKey);

}  // namespace command_kit
