// The updates of a stored record that experiments, libraries and runtimes
// share: its metadata patched with a document, its content replaced.
#pragma once

#include <string>

#include "service/content_upload.h"
#include "service/context.h"

namespace repository {

// A patch of a record: where it goes and what it prints.
struct RecordUpdate {
  std::string path;         // the record's path (service/paths.h)
  std::string progress;     // the line before the request
  std::string successLine;  // after OK
};

// Patches the record with the JSON Patch document text; the reply is what
// --output json shows. Nothing more after a reported refusal.
void patchRecord(service::Context& ctx, const RecordUpdate& update,
                 const std::string& document);

// Uploads the record's content; the record at `path`, read again (the
// upload's reply is not the record), is what --output json shows, and
// `successLine` follows OK. Nothing more after a reported failure.
void replaceRecordContent(service::Context& ctx,
                          const service::ContentUpload& upload,
                          const std::string& path,
                          const std::string& successLine);

}  // namespace repository
