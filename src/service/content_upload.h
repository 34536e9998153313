// The one routine that uploads content files to the service: the file is
// streamed from disk with its length, never held in memory.
#pragma once

#include <optional>
#include <string>

#include "service/context.h"

namespace service {

struct ContentUpload {
  // The service path (service/paths.h).
  std::string path;
  // The regular file sent as the body: the bodyPath() of the content's
  // util::ContentSource, opened (command_kit::openContentOrStop) before the
  // first request of the command.
  std::string file;
  std::string contentType = "application/octet-stream";
  // The whole Authorization value to send (the one a create request used);
  // without it a fresh token is obtained.
  std::optional<std::string> authorization;
  bool instanceHeader = true;  // "ML-Instance-ID"
};

// PUTs the file after the credential check (and a fresh token, when no
// authorization is given). Returns the reply's status, or 0 when nothing was
// sent because the check or the token failed (the reason was printed). A
// status other than 200 is rendered by the service error report.
long uploadContent(Context& ctx, const ContentUpload& upload);

}  // namespace service
