/*
 * Streams content into a temporary file first, then reads the record's names and commits the file
 * under a name built from them. A refusal, unreadable names or unsafe names all end the download
 * before anything is committed. A write or commit failure goes through the caller's writeFailed.
 */
#include "repository/named_download.h"

#include "repository/download.h"

namespace repository {

void downloadNamedContent(service::Context& ctx,
                          const NamedDownload& download) {
  auto session = service::Session::open(ctx);
  if (!session) return;
  ctx.ui.say(download.progress);
  auto received = downloadToTemporary(*session, download.request, ".");
  if (received.outcome == DownloadOutcome::Refused) return;
  if (received.outcome == DownloadOutcome::WriteFailed)
    return download.writeFailed();
  // A failed read has been reported; the content is not kept under an
  // empty name.
  auto names = download.readNames();
  if (!names) return;
  // Both the name and the version are checked, even when fileName uses only one of them.
  if (!isSafeFileNamePart(names->name) || !isSafeFileNamePart(names->version)) {
    ctx.ui.failed(download.unsafeNameMessage);
    return;
  }
  std::string fileName = download.fileName(*names);
  if (!received.file->commit(fileName)) return download.writeFailed();
  ctx.ui.ok();
  ctx.ui.say(download.successPrefix + fileName + " downloaded successfully.");
}

}  // namespace repository
