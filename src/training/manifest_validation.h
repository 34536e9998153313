// The check of a training-run manifest before anything is sent: the model
// definition, and the object-storage references the training data is read
// from and the results are written to.
#pragma once

#include <string>

#include "service/context.h"

namespace training {

// The manifest's file as read: its name and text, where a key is pointed at.
struct ManifestFile {
  std::string path;
  std::string text;
};

// Checks the manifest (its JSON text). Returns true when it is valid;
// otherwise prints the first problem with FAILED and returns false. Text
// that is not a JSON object, and members of a kind the checks cannot work
// with (a null key, a numeric bucket), stop the command (exit 1). With the
// file, a key the manifest does not know that is near one it does and that
// is missing beside it (`framwork`) is named on standard error, at its
// place: "FILE:LINE:COLUMN: unknown key 'framwork'. Did you mean
// 'framework'?".
bool checkRunManifest(service::Context& ctx, const std::string& manifest,
                      const ManifestFile* file = nullptr);

}  // namespace training
