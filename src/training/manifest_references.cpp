// The checks of the two object-storage references of a training-run
// manifest: where the training data is read and where the results go.
#include "training/manifest_checks.h"
#include "training/manifest_validation.h"

namespace training::manifest_checks {

namespace {

// What differs between the two references, message texts included.
struct Reference {
  std::string_view key;          // the manifest member
  std::string_view locationKey;  // the member naming the bucket/container
  bool hasName;                  // only the data reference has a `name`
  // The texts from here down are returned as they stand, each for one failing step of
  // checkReference or checkLocation.
  const char* absent;
  const char* invalidFormat;
  const char* locationAbsent;
  const char* bucketOrContainerAbsent;
  const char* bucketEmpty;
  const char* containerEmpty;
  const char* typeAbsent;
};

// The data reference keeps its bucket under `source` and must carry a non-empty `name`.
constexpr Reference kData{
    "training_data_reference",
    "source",
    true,
    "Manifest Error: Deep learning models require a training_data_reference "
    "section to specify an Object Storage connection where the training data "
    "should be obtained",
    "Manifest error: training_data_reference is in invalid format.",
    "Manifest Error: The training_data_reference source was not specified",
    "Manifest Error: The training_data_reference source bucket/container was "
    "not specified",
    "Manifest Error: Specify non-empty values for bucket in "
    "training_data_reference",
    "Manifest Error: Specify non-empty values for container in "
    "training_data_reference",
    "Manifest Error: The training_data_reference source type was not "
    "specified",
};

// The results reference keeps its bucket under `target` and skips the name check.
constexpr Reference kResults{
    "training_results_reference",
    "target",
    false,
    "Manifest Error: Deep learning models require a training_results_reference "
    "section to specify an Object Storage connection where the trained model "
    "and logs should be written",
    "Manifest error: training_results_reference is in invalid format.",
    "Manifest Error: The training_results_reference target was not specified",
    // The service's own wording: "source" although the member is `target`.
    "Manifest Error: The training_results_reference source bucket/container "
    "was not specified",
    "Manifest Error: Specify non-empty values for bucket in "
    "training_results_reference",
    "Manifest Error: Specify non-empty values for container in "
    "training_results_reference",
    "Manifest Error: The training_results_reference target type was not "
    "specified",
};

constexpr const char* kUnsupportedType =
    "Manifest Error: Object Storage connections for Deep Learning training "
    "must be of type s3,s3_datastore or nimbrel_objectstore";

// Bucket and container may both be given; each one present must be a non-empty text, and bucket is
// checked first. For example, {bucket: "", container: "c"} gives bucketEmpty, and {} gives
// bucketOrContainerAbsent.
Problem checkLocation(const service::Document& reference, const Reference& r) {
  const auto* location = member(reference, r.locationKey);
  if (!location) return r.locationAbsent;
  // A location that is not an object stops the command rather than being reported.
  requireObject(*location);
  const auto* bucket = member(*location, "bucket");
  const auto* container = member(*location, "container");
  if (!bucket && !container) return r.bucketOrContainerAbsent;
  if (bucket && requireText(*bucket).empty()) return r.bucketEmpty;
  if (container && requireText(*container).empty()) return r.containerEmpty;
  return std::nullopt;
}

// The steps run in a fixed order and the first failure is returned: reference present, an object,
// the name (data only), the location, the type, a supported type, then the connection. A later
// part is never checked while an earlier one fails.
Problem checkReference(const service::Document& manifest, const Reference& r) {
  const auto* reference = member(manifest, r.key);
  if (!reference) return r.absent;
  // A reference that is not an object is a reported problem, unlike its nested members, where a
  // wrong kind stops the command.
  if (!reference->is_object()) return r.invalidFormat;
  if (r.hasName) {
    const auto* name = member(*reference, "name");
    if (!name) {
      return "Manifest Error: Missing name in training_data_reference";
    }
    if (requireText(*name).empty()) {
      return "Manifest Error: Specify non-empty string values for name in the "
             "training_data_reference";
    }
  }
  if (Problem problem = checkLocation(*reference, r)) return problem;
  const auto* type = member(*reference, "type");
  if (!type) return r.typeAbsent;
  const std::string& kind = requireText(*type);
  // Only the three supported kinds reach checkConnection, and the comparison is exact, so "S3" is
  // refused here.
  if (!contains(kSourceTypes, kind)) return kUnsupportedType;
  // r.key doubles as the reference name that checkKeyGroups compares to pick its message ordering.
  return checkConnection(*reference, r.key, kind);
}

}  // namespace

// The data reference's steps, with its `source` location and its name check.
Problem checkDataReference(const service::Document& manifest) {
  return checkReference(manifest, kData);
}

// The same steps for the results reference, with `target` and no name check.
Problem checkResultsReference(const service::Document& manifest) {
  return checkReference(manifest, kResults);
}

}  // namespace training::manifest_checks
