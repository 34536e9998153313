// The runtimes command: download or upload the content, or update the
// metadata of a stored runtime.
#include "repository/metadata_read.h"
#include "repository/named_download.h"
#include "repository/operations.h"
#include "repository/runtimes.h"
#include "service/content_file.h"
#include "service/input_document.h"
#include "service/paths.h"
#include "util/stop.h"

namespace repository {

// Fills a NamedDownload for the runtime's content and hands it to downloadNamedContent. The
// runtime's name becomes the file name NAME.txt.
void downloadContentRuntime(service::Context& ctx, const std::string& id) {
  NamedDownload download;
  download.request =
      service::Request("GET", service::paths::runtimeContent(id));
  download.request.contentType = "text/plain";
  // Asks for plain text explicitly with an Accept header, in addition to the content type.
  download.request.extraHeaders.emplace_back("Accept", "text/plain");
  download.progress = "Downloading runtimes content with RUNTIMES-ID '" +
                      ctx.ui.entityName(id) + "' ...";
  // Captures by reference. It is called only inside downloadNamedContent below, while ctx and id
  // are still alive.
  download.readNames = [&] { return readRuntimeName(ctx, id); };
  download.fileName = [](const NameAndVersion& names) {
    return names.name + ".txt";
  };
  download.unsafeNameMessage =
      "The runtime's name cannot be used as a file name: it holds a path "
      "separator, \"..\", a control character, a bidirectional override or "
      "invalid UTF-8. Nothing was written.";
  download.writeFailed = [&ctx] {
    ctx.ui.failed("Failed downloading the runtimes content to a file");
    // Throws after the failure line, so the command stops with exit code 1.
    throw util::Stop(1);
  };
  download.successPrefix = "Runtime content ";
  downloadNamedContent(ctx, download);
}

// Dispatches on the first word and the word count. download takes an id; upload and update take an
// id and a file. Other forms print the usage text.
void runRuntimes(service::Context& ctx, const service::CommandArgs& args) {
  const auto& words = args.words;
  if (words.size() == 2 && words[0] == "download")
    return downloadContentRuntime(ctx, words[1]);
  if (words.size() == 3 && words[0] == "upload") {
    // The content is opened before any request is sent, so a content path that cannot be opened
    // stops the command first.
    util::ContentSource content = service::openContentOrStop(ctx, words[2]);
    return uploadContentRuntime(ctx, words[1], content.bodyPath());
  }
  if (words.size() == 3 && words[0] == "update") {
    return updateMetadataRuntime(ctx, words[1],
                                 service::readInputDocument(ctx, words[2]));
  }
  service::printUsage(ctx.ui, args);
}

}  // namespace repository
