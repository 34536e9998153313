// Display width of terminal text, and text from elsewhere made safe to show.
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

// True when every byte is printable ASCII: the text is shown as it is
// (visible() leaves it unchanged) and takes one column per byte.
bool printableAscii(std::string_view text);

// The text with every control character other than tab and line feed shown
// in a visible escaped form, so that text from the service cannot move the
// cursor, retitle the window or hide lines: C0 controls and DEL as "\x1b",
// "\x7f" (two lower-case hex digits), C1 controls (U+0080 to U+009F) as
// "\u009b", and a byte of 0x80 to 0x9F that is not part of valid UTF-8 as
// "\x9b". A carriage return directly before a line feed (a CRLF line end)
// stays. Everything else, other UTF-8 and invalid bytes included, is
// unchanged; a text without such characters comes back as it was.
std::string visible(std::string_view text);

// The same, but the colour sequences this program writes itself (those of
// Colors, when colours are on) pass unchanged: for messages that hold
// highlighted names.
std::string visibleKeepingColors(std::string_view text, bool colorsOn);

}  // namespace terminal
