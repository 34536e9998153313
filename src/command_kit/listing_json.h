// A listing for scripts: the resources of a list reply, each whole as the
// service sent it, in the order the table would show them.
#pragma once

#include <string>
#include <vector>

#include "command_kit/listing.h"
#include "service/context.h"
#include "service/documents.h"

namespace command_kit {

// The whole reply is decoded (with the nesting cap), and its `resources`
// sorted as printListing sorts its rows; a resource without a text at the
// sort key stops the command, as it does there. Keeps the list as the
// command's result (keepResult).
void keepListing(service::Context& ctx, std::string body,
                 const Listing& listing);

// The elements in ascending byte order of the text at `sortKey`, equal keys
// (and all, when the key is empty) in the order given.
service::Document sortedByKey(std::vector<service::Document> resources,
                              const std::string& sortKey);

}  // namespace command_kit
