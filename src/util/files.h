// Whole-file reads and atomic writes.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "util/streamed_file.h"

namespace util {

enum class ReadStatus { Ok, Missing, Failed };

// Files read whole are refused beyond this size, so that a device such as
// /dev/zero named in place of a file ends the read instead of filling memory.
inline constexpr std::size_t kMaxWholeFileBytes = std::size_t{1}
                                                  << 30;  // 1 GiB

// Reads the whole file into `out`. A directory, an unreadable file or one
// longer than kMaxWholeFileBytes is Failed, with the reason in `error`.
ReadStatus readWholeFile(const std::string& path, std::string& out,
                         std::string* error = nullptr);

// Writes `content` to a temporary file beside `path`, then renames it over
// `path`, so a reader sees the old file or the new one, never a part; with
// the rules of StreamedFile for the file's mode, a target the user may not
// write and a directory that refuses the temporary file. Returns false with
// the reason in `error` ("PATH: Permission denied"), leaving any previous
// file untouched and no temporary behind.
bool writeFileAtomically(const std::string& path, const std::string& content,
                         FileAccess access, std::string* error = nullptr);

}  // namespace util
