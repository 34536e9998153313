// libfyaml's event stream over a text, for the readers of YAML in this
// folder (yaml_document, yaml_key_places).
#pragma once

#include <functional>
#include <string>
#include <string_view>

struct fy_event;

namespace util {

// Hands each event of `text` to `onEvent`, which returns false to stop
// early. The parser's messages are kept in `messages` (when given; at most
// a few KiB), not printed. False when the text stopped being YAML. Throws
// std::bad_alloc when the parser cannot be set up.
bool readYamlEvents(std::string_view text, std::string* messages,
                    const std::function<bool(fy_event*)>& onEvent);

}  // namespace util
