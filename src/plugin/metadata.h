// What the plugin tells the host about itself in the metadata handshake.
#pragma once

#include <string>

namespace plugin {

// The handshake record as one line of compact JSON, fields in declaration
// order at every level, without a trailing line break.
std::string handshakeJson();

}  // namespace plugin
