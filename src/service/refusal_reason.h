// What a refusal most likely means when its body carries no message of the
// service's: its status with the reason phrase, who answered, and one
// sentence of what such a status usually means.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "transport/http.h"

namespace service {

// "413 Content Too Large"; the number alone for a status without a known
// phrase.
std::string statusWithPhrase(long status);

// True when `body` is an error document of the service's own shapes (a JSON
// object with `errors` or `description`): the service answered, not a server
// in front of it.
bool isServiceErrorDocument(std::string_view body);

// One sentence, without its full stop, of what `reply`'s status usually
// means; `bodySize` is the size of the request body sent, when known.
std::string refusalMeaning(const transport::HttpResponse& reply,
                           std::optional<std::uint64_t> bodySize);

// What the token request's refusal (any status but 200) most likely was and
// what to do, for the line after its FAILED message. `baseUrl` is ML_ENV,
// `request` the request as the lines name it.
std::string tokenRefusal(const transport::HttpResponse& reply,
                         std::string_view baseUrl, std::string_view request);

}  // namespace service
