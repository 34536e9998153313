// The buffer a whole reply body is read into.
#pragma once

#include <string>

namespace transport {

// Makes room in `body` for a whole reply of `total` bytes (a progress
// report's download total; 0 when unknown), up to 1 GiB: a large body is
// then written once instead of being copied each time the text doubles, and
// backed by huge pages where the system grants them on request.
void reserveForBody(std::string& body, unsigned long long total);

}  // namespace transport
