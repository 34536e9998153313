// Downloads of content into the current directory: the reply body is
// streamed into a temporary file beside the target and renamed over it only
// once complete, so a failed download never replaces a good file.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "service/context.h"
#include "service/session.h"
#include "util/streamed_file.h"

namespace repository {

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
// current directory: no path separator, no "..", no NUL or other control
// character (C0, DEL or C1), no bidirectional override (U+202A to U+202E,
// U+2066 to U+2069), and valid UTF-8.
bool isSafeFileNamePart(std::string_view name);

}  // namespace repository
