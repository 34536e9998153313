#include "repository/download.h"

#include <utf8proc.h>

#include "service/error_report.h"
#include "service/failure_cause.h"
#include "service/transfer_progress.h"
#include "transport/http.h"
#include "util/files.h"
#include "util/stop.h"

namespace repository {

namespace {

// A refused reply's body is an error document; more than this is not one.
constexpr std::size_t kMaxErrorBody = 1 << 20;

}  // namespace

Download downloadToTemporary(service::Session& session,
                             const service::Request& request,
                             const std::string& directory) {
  service::Context& ctx = session.context();
  auto file = std::make_unique<util::StreamedFile>(directory);
  if (!file->ready()) return {DownloadOutcome::WriteFailed, nullptr};
  transport::BodySink sink = [&file](long, std::string_view chunk) {
    return file->write(chunk);
  };
  transport::HttpResponse reply;
  service::TransferProgress progress(ctx.ui.err(), ctx.ui.errIsTerminal());
  transport::HttpRequest sent = session.build(request);
  // A cut transfer is taken up where it stopped, or from byte 0 into the
  // same temporary file.
  sent.resumable = true;
  sent.restartBody = [&file] { return file->restart(); };
  try {
    reply = ctx.http.send(sent, sink, progress.callback());
  } catch (const transport::TransportError& e) {
    // Aborted by the sink after a write failure, or no complete reply.
    if (file->failed()) return {DownloadOutcome::WriteFailed, nullptr};
    service::reportCause(ctx.ui, e.cause());
    if (e.cause().kind == transport::CauseKind::None) {
      throw util::Stop(1, ctx.lastRequest + " got no whole reply: " +
                              std::string(e.what()) + ".");
    }
    throw util::Stop(1, util::kReported);
  }
  if (reply.status != 200) {
    transport::HttpResponse refused{reply.status,
                                    file->contents(kMaxErrorBody)};
    file->discard();
    service::reportServiceError(ctx, refused);
    return {DownloadOutcome::Refused, nullptr};
  }
  if (file->failed()) return {DownloadOutcome::WriteFailed, nullptr};
  return {DownloadOutcome::Received, std::move(file)};
}

std::string downloadDirectory(service::Context& ctx,
                              const command_kit::CommandArgs& args) {
  std::optional<std::string> given = args.valueOf(kDirOption);
  if (!given) return ".";
  std::string directory = *given;
  if (directory.empty()) {
    ctx.ui.failed(
        "--dir takes a directory, not an empty text. Write, for "
        "example, --dir downloads.");
    throw util::Stop(1, util::kReported);
  }
  std::string error;
  if (!util::makeDirectories(directory, &error)) {
    ctx.ui.failed("Cannot download into the directory '" +
                  ctx.ui.entityName(directory) + "': " + error + ".");
    throw util::Stop(1, util::kReported);
  }
  return directory;
}

std::string pathIn(const std::string& directory, const std::string& name) {
  if (directory == ".") return name;
  if (directory.ends_with('/')) return directory + name;
  return directory + "/" + name;
}

bool isSafeFileNamePart(std::string_view name) {
  // Without separators, ".." is a path segment only when it is the whole
  // part; inside a word ("1..2") it is just two dots.
  if (name == "..") return false;
  for (std::size_t i = 0; i < name.size();) {
    auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x80) {
      if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) return false;
      ++i;
      continue;
    }
    // Beyond ASCII the name must be valid UTF-8, without C1 controls and
    // without the bidirectional embeddings, overrides and isolates that
    // make a listed name read otherwise than it is.
    utf8proc_int32_t code = 0;
    auto n = utf8proc_iterate(
        reinterpret_cast<const utf8proc_uint8_t*>(name.data() + i),
        static_cast<utf8proc_ssize_t>(name.size() - i), &code);
    if (n <= 0) return false;
    if (code <= 0x9f || (code >= 0x202a && code <= 0x202e) ||
        (code >= 0x2066 && code <= 0x2069)) {
      return false;
    }
    i += static_cast<std::size_t>(n);
  }
  return true;
}

void downloadNamedContent(service::Context& ctx,
                          const NamedDownload& download) {
  auto session = service::Session::open(ctx);
  if (!session) return;
  ctx.ui.say(download.progress);
  service::Request request("GET", download.path);
  request.contentType = download.contentType;
  request.extraHeaders.emplace_back("Accept", download.contentType);
  auto received = downloadToTemporary(*session, request, download.directory);
  if (received.outcome == DownloadOutcome::Refused) return;
  if (received.outcome == DownloadOutcome::WriteFailed)
    return download.writeFailed();
  // A failed read has been reported; the content is not kept under an
  // empty name.
  auto names = download.readNames();
  if (!names) return;
  if (!isSafeFileNamePart(names->name) || !isSafeFileNamePart(names->version)) {
    ctx.ui.failed(download.unsafeNameMessage);
    return;
  }
  std::string fileName = pathIn(download.directory, download.fileName(*names));
  if (!received.file->commit(fileName)) return download.writeFailed();
  ctx.ui.ok();
  ctx.ui.say(download.successPrefix + fileName + " downloaded successfully.");
}

}  // namespace repository
