// Display width of terminal text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace terminal {

// The text without ANSI colour sequences (ESC "[" up to two numbers, "m" or
// "K"; see the table code for why exactly this shape).
std::string stripColor(std::string_view text);

// Terminal columns the text takes once colour sequences are removed: wide
// East-Asian characters count two, combining marks none. Bytes that are not
// valid UTF-8 count one each.
std::size_t displayWidth(std::string_view text);

}  // namespace terminal
