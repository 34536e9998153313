// The libraries command: download the content, update the metadata, or
// replace the content of a stored library.
#include "repository/libraries.h"
#include "repository/metadata_read.h"
#include "repository/named_download.h"
#include "repository/operations.h"
#include "service/content_file.h"
#include "service/input_document.h"
#include "service/paths.h"
#include "service/request.h"
#include "util/stop.h"

namespace repository {

// Builds a NamedDownload description and hands the work to downloadNamedContent. The file name
// comes from a quiet read of the library's name and version. For example, name "mylib" and version
// "1.0" give "mylib-1.0.gzip".
void downloadContentLibrary(service::Context& ctx, const std::string& id) {
  NamedDownload download;
  download.request =
      service::Request("GET", service::paths::libraryContent(id));
  download.request.contentType = "application/gzip";
  download.request.extraHeaders.emplace_back("Accept", "application/gzip");
  download.progress = "Downloading library content with LIBRARY-ID '" +
                      ctx.ui.entityName(id) + "' ...";
  // Captures ctx and id by reference, so the lambda is only valid while this call frame is alive.
  download.readNames = [&] { return readLibraryNameAndVersion(ctx, id); };
  download.fileName = [](const NameAndVersion& names) {
    return names.name + "-" + names.version + ".gzip";
  };
  download.unsafeNameMessage =
      "The library's name or version cannot be used as a file name: it holds a "
      "path separator, \"..\", a control character, a bidirectional override "
      "or invalid UTF-8. Nothing was written.";
  // Flushes before throwing util::Stop(1), so the message is out before the command ends with
  // status 1.
  download.writeFailed = [&ctx] {
    ctx.ui.out() << "Failed downloading the content to a file";
    ctx.ui.out().flush();
    throw util::Stop(1);
  };
  download.successPrefix = "Library content ";
  downloadNamedContent(ctx, download);
}

// Picks the action from the word count and the first word. For example, "download ID" is 2 words
// and "update ID FILE" is 3. Any other shape prints usage.
void runLibraries(service::Context& ctx, const service::CommandArgs& args) {
  const auto& words = args.words;
  if (words.size() == 2 && words[0] == "download")
    return downloadContentLibrary(ctx, words[1]);
  if (words.size() == 3 && words[0] == "update") {
    return updateMetadataLibrary(ctx, words[1],
                                 service::readInputDocument(ctx, words[2]));
  }
  if (words.size() == 3 && words[0] == "update-content") {
    // The ContentSource is held in a local so it outlives the upload that reads bodyPath(). The
    // upload's status is discarded.
    util::ContentSource content = service::openContentOrStop(ctx, words[2]);
    uploadContentLibraryFunction(ctx, words[1], content.bodyPath());
    return;
  }
  service::printUsage(ctx.ui, args);
}

}  // namespace repository
