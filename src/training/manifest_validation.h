// The check of a training-run manifest before anything is sent: the model
// definition, and the object-storage references the training data is read
// from and the results are written to.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "service/context.h"

namespace training {

// Object-storage kinds a training run can read from and write to.
inline constexpr std::array<std::string_view, 3> kSourceTypes{
    "s3", "s3_datastore", "nimbrel_objectstore"};

// Names a compute configuration may have.
inline constexpr std::array<std::string_view, 7> kComputeConfigurations{
    "k80", "k80x2", "k80x4", "p100", "p100x2", "v100", "v100x2"};

// True when `value` is exactly one of the texts of `list`.
bool contains(std::span<const std::string_view> list, std::string_view value);

// Checks the manifest (its JSON text). Returns true when it is valid;
// otherwise prints the first problem with FAILED and returns false. Text
// that is not a JSON object, and members of a kind the checks cannot work
// with (a null key, a numeric bucket), stop the command (exit 1).
bool IsValidManifest(service::Context& ctx, const std::string& manifest);

}  // namespace training
