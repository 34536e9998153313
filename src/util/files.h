// Whole-file reads and atomic writes.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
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

// Reads standard input to its end, with the limit of readWholeFile; the
// error names "standard input".
ReadStatus readStandardInput(std::string& out, std::string* error = nullptr);

// Whether standard input is a terminal (a person would type the document).
bool standardInputIsTerminal();

// Makes the directory `path` with any parents missing (mode 0777 less the
// umask), as `mkdir -p` does; true when it is, or already was, a
// directory (a link to one counts). False with the reason in `error`
// ("Not a directory", "Permission denied").
bool makeDirectories(const std::string& path, std::string* error = nullptr);

// Writes `content` to a temporary file beside `path`, then renames it over
// `path`, so a reader sees the old file or the new one, never a part; with
// the rules of StreamedFile for the file's mode, a target the user may not
// write and a directory that refuses the temporary file. Returns false with
// the reason in `error` ("PATH: Permission denied"), leaving any previous
// file untouched and no temporary behind.
bool writeFileAtomically(const std::string& path, const std::string& content,
                         FileAccess access, std::string* error = nullptr);

// Keeps a file that is about to be replaced by `content`: when `path` holds
// other bytes, they are kept under the first free name of PATH~,
// PATH.~1~, PATH.~2~, ... (a copy with the file's mode). Returns the name kept
// under, empty when there was nothing to keep (no file, or the same bytes);
// nullopt with the reason in `error` when the file could not be read or kept.
std::optional<std::string> keepBackup(const std::string& path,
                                      const std::string& content,
                                      std::string* error = nullptr);

}  // namespace util
