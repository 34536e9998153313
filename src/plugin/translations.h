// "OK" and "FAILED" in the host's language.
#pragma once

#include <string_view>

#include "terminal/ui.h"

namespace plugin {

// The status words for a locale name such as "de_DE", "fr-FR", "zh-TW" or
// "ja"; English for an empty or unknown locale.
terminal::StatusWords statusWordsFor(std::string_view locale);

}  // namespace plugin
