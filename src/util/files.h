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

// What stands at `path` when it is neither a regular file nor nothing (a
// symbolic link is followed): "Is a directory", "Is a named pipe, not a
// regular file", "Is a symbolic link to a socket, not a regular file", ...
// Empty for a regular file, for nothing at all, and for a path that cannot be
// examined (reading it then says why). Nothing is opened.
std::string notARegularFile(const std::string& path);

// readWholeFile for a file that must be a regular one: anything else at
// `path` is Failed, with notARegularFile's words in `error`, and is never
// opened for reading (a FIFO would wait for a writer, a device may never end).
ReadStatus readRegularFile(const std::string& path, std::string& out,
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
// nullopt with the reason in `error` when the file could not be read (it is
// read with readRegularFile) or kept.
std::optional<std::string> keepBackup(const std::string& path,
                                      const std::string& content,
                                      std::string* error = nullptr);

// What replaceKeepingBackup did besides writing.
struct KeptBackup {
  std::string name;   // the backup's path; empty when nothing needed keeping
  std::string error;  // why the previous bytes could not be kept, if so
};

// writeFileAtomically with keepBackup, in the order that leaves what was
// there when the write fails: the new content is written out and synced in
// its temporary file first, the backup is made only then, and it is removed
// again when the content could not be put in place and the file still holds
// the bytes kept. A backup that cannot be made does not stop the write
// (`kept.error` says why). False with the reason in `error`, as
// writeFileAtomically.
bool replaceKeepingBackup(const std::string& path, const std::string& content,
                          FileAccess access, KeptBackup& kept,
                          std::string* error = nullptr);

}  // namespace util
