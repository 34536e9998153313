// Downloads of content into the current directory, or the one `--dir`
// names: the reply body is
// streamed into a temporary file beside the target and renamed over it only
// once complete, so a failed download never replaces a good file.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "command_kit/command_args.h"
#include "service/context.h"
#include "service/request.h"
#include "service/session.h"
#include "util/streamed_file.h"

namespace repository {

// `--dir DIR` of the download forms: where the files go instead of the
// current directory.
inline constexpr command_kit::Option kDirOption{
    .longName = "dir",
    .shortName = "",
    .kind = command_kit::Option::Kind::Value,
    .help =
        "download into DIR (created if missing) instead of the current "
        "directory"};

// The directory a download writes into: "." without --dir; else DIR,
// created with its parents when missing. A DIR that is not a directory, or
// cannot be created, is reported with FAILED and stops the command (exit 1)
// before any request.
std::string downloadDirectory(service::Context& ctx,
                              const command_kit::CommandArgs& args);

// `name` in `directory`: the name alone for ".".
std::string pathIn(const std::string& directory, const std::string& name);

enum class DownloadOutcome {
  Received,     // status 200, the body is in `file`
  Refused,      // another status, reported by the service error report
  WriteFailed,  // the body could not be written to disk
};

struct Download {
  DownloadOutcome outcome;
  std::unique_ptr<util::StreamedFile> file;  // set when Received
};

// Sends the request in the session and streams the reply body into a
// temporary file in `directory`. A request that gets no reply stops the
// command (exit 1); the temporary file is removed on every path that does
// not hand it back.
Download downloadToTemporary(service::Session& session,
                             const service::Request& request,
                             const std::string& directory);

// True when a name the service supplied can be part of a file name in the
// current directory: no path separator, not the segment "..", no NUL or
// other control character (C0, DEL or C1), no bidirectional override
// (U+202A to U+202E, U+2066 to U+2069), and valid UTF-8; two dots inside a
// word ("1..2") are fine.
bool isSafeFileNamePart(std::string_view name);

// The texts of a record that name its downloaded content; `version` stays
// empty for a record that has none.
struct NameAndVersion {
  std::string name;
  std::string version;
};

// A download of content whose file name is made from the record's metadata,
// read after the content (libraries and runtimes).
struct NamedDownload {
  std::string directory = ".";  // where the file goes
  std::string path;             // of the content, GET
  std::string contentType;      // sent as Content-Type and Accept
  std::string progress;
  // The record's name (and version), or nothing after a reported failure.
  std::function<std::optional<NameAndVersion>()> readNames;
  std::function<std::string(const NameAndVersion&)> fileName;
  std::string unsafeNameMessage;
  // Prints the write failure and stops the command.
  std::function<void()> writeFailed;
  std::string successPrefix;  // followed by the file name
};

// Streams the content into a temporary file in its directory, reads
// the names, and moves the file into place under its name. Nothing is
// written when the names cannot be read or are not safe as a file name (the
// reason is printed); a write failure goes to `writeFailed`.
void downloadNamedContent(service::Context& ctx, const NamedDownload& download);

}  // namespace repository
