/*
 * Prepares content files before a command's first request. It opens a content source or stops with
 * a message, and it refuses an archive given where a document belongs, with a swapped command line
 * quoted for the shell. It also reports the record a failed later step left behind. Failures stop
 * the command with status 1 through util::Stop.
 */
#include "command_kit/content_file.h"

#include "util/file_kind.h"
#include "util/stop.h"

namespace command_kit {

util::ContentSource openContentOrStop(service::Context& ctx,
                                      const std::string& path) {
  util::ContentSource::Status status;
  std::string error;
  util::ContentSource source = util::ContentSource::open(path, status, &error);
  switch (status) {
    case util::ContentSource::Status::Ok:
      return source;
    // Unreadable only prints here; the break leads to the stop below.
    case util::ContentSource::Status::Unreadable:
      ctx.ui.say("Could not read the following file '" +
                 ctx.ui.entityName(path) + "'.");
      // The system's reason, on standard error.
      if (!error.empty()) ctx.ui.errorText(path + ": " + error + "\n");
      break;
    case util::ContentSource::Status::CopyFailed:
      ctx.ui.say("Could not copy '" + ctx.ui.entityName(path) +
                 "' to a temporary file: " + error + ".");
      // Unlike the other failures, this stop carries its own text instead of kReported.
      throw util::Stop(1, "could not copy '" + path +
                              "' to a temporary file: " + error + ".");
  }
  // Reached after Unreadable's break, and for any status the switch does not list; the message is
  // already printed, so the stop carries kReported.
  throw util::Stop(1, util::kReported);
}

namespace {

// A path as a shell takes it back: as it is when it holds only characters
// no shell reads, else in single quotes.
std::string shellWord(const std::string& path) {
  // An empty path is never plain, so it comes back as '' instead of vanishing from the suggested
  // command.
  bool plain = !path.empty();
  for (char c : path) {
    bool safe =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
        (c >= '0' && c <= '9') ||
        std::string_view("_-./+=:,@%").find(c) != std::string_view::npos;
    plain &= safe;
  }
  if (plain) return path;
  std::string quoted = "'";
  for (char c : path)
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

void refuseArchiveAsDocument(service::Context& ctx, const std::string& command,
                             const std::string& contentPath,
                             const std::optional<std::string>& contentHead,
                             const std::string& documentPath) {
  std::optional<std::string> head = util::readFileHead(documentPath);
  // A document whose head cannot be read, or holds no NUL byte, is left to the document reader;
  // only then is the archive kind asked.
  if (!head || head->find('\0') == std::string::npos) return;
  std::optional<std::string_view> kind = util::archiveKind(*head);
  if (!kind) return;
  ctx.ui.say("Please check if the input yml file is valid.");
  std::string message = documentPath + ": " + std::string(*kind) +
                        ", not a YAML or JSON document";
  // The swapped command is suggested only when the content file's first bytes look like text.
  if (contentHead && util::looksLikeText(*contentHead)) {
    message +=
        "; the two files are the wrong way round, did you mean: " + command +
        " " + shellWord(documentPath) + " " + shellWord(contentPath);
  }
  ctx.ui.errorText(message + "\n");
  throw util::Stop(1, util::kReported);
}

// Writes the note as one line on standard error; it does not stop the command.
void reportLeftBehind(service::Context& ctx, const std::string& text) {
  ctx.ui.errorText(text + "\n");
}

}  // namespace command_kit
