// What the first bytes of a file say it is: an archive, or a text a person
// wrote (a YAML or JSON document), told apart by content, not by name.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace util {

// How many first bytes the tests below look at: enough for the tar header's
// "ustar" at offset 257.
inline constexpr std::size_t kFileHeadBytes = 512;

// Up to kFileHeadBytes first bytes of a regular file; nothing for any other
// kind of file (a pipe read here would be lost to its reader) or one that
// cannot be read.
std::optional<std::string> readFileHead(const std::string& path);

// "a zip archive", "a gzip archive", "a tar archive" or "an xz archive" by
// the magic bytes at the start of `head`; nothing else.
std::optional<std::string_view> archiveKind(std::string_view head);

// Whether `head` reads as text: not empty, no NUL, no control character but
// tab, line feed, carriage return and form feed (a byte-order mark is fine).
bool looksLikeText(std::string_view head);

}  // namespace util
