// Downloads of library and runtime content, whose file name is made from
// the record's metadata, read after the content.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "repository/metadata_read.h"
#include "service/context.h"
#include "service/request.h"

namespace repository {

struct NamedDownload {
  service::Request request;  // the content GET
  std::string progress;
  // The record's name (and version), or nothing after a reported failure.
  std::function<std::optional<NameAndVersion>()> readNames;
  std::function<std::string(const NameAndVersion&)> fileName;
  std::string unsafeNameMessage;
  // Prints the write failure and stops the command.
  std::function<void()> writeFailed;
  std::string successPrefix;  // followed by the file name
};

// Streams the content into a temporary file in the current directory, reads
// the names, and moves the file into place under its name. Nothing is
// written when the names cannot be read or are not safe as a file name.
void downloadNamedContent(service::Context& ctx, const NamedDownload& download);

}  // namespace repository
