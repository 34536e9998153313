// Content files named on the command line, checked and made ready to send
// before the first request of a command.
#pragma once

#include <optional>
#include <string>

#include "service/context.h"
#include "util/content_source.h"
#include "util/stop.h"

namespace command_kit {

// The content named by `path`, ready to be streamed (util::ContentSource:
// a regular file as it is, any other readable source copied first). What
// cannot be read prints "Could not read the following file '<path>'."; a
// copy that cannot be made prints "Could not copy '<path>' to a temporary
// file: <reason>."; both stop the command (exit 1) before any request.
util::ContentSource openContentOrStop(service::Context& ctx,
                                      const std::string& path);

// Before the document of a command that takes a content file and a document
// is read: when the document's place holds an archive (its first bytes say
// so and hold a NUL, which no document can), the document is refused as an
// invalid YAML file always was ("Please check if the input yml file is
// valid.", exit 1), and standard error says what it is and, when the
// content's place holds a text, the command with the two files the right
// way round: "did you mean: nb ml train model.zip manifest.yml".
// `command` is the command's words before the two files; `contentHead`
// the first bytes of the content (util::readFileHead).
void refuseArchiveAsDocument(service::Context& ctx, const std::string& command,
                             const std::string& contentPath,
                             const std::optional<std::string>& contentHead,
                             const std::string& documentPath);

// After a later step of a multi-step command failed, on standard error:
// which record the command created and left on the service, and how to go
// on (delete it, or finish the job by hand).
void reportLeftBehind(service::Context& ctx, const std::string& text);

// Runs a later step of a multi-step command, after a record was created:
// when the step fails (returns false) or stops the command, `note` is
// reported with reportLeftBehind, and a stop goes on. Returns the step's
// result.
template <class Step>
bool stepAfterCreate(service::Context& ctx, const std::string& note,
                     Step&& step) {
  bool done = false;
  try {
    done = step();
  } catch (const util::Stop&) {
    reportLeftBehind(ctx, note);
    throw;
  }
  if (!done) reportLeftBehind(ctx, note);
  return done;
}

}  // namespace command_kit
