// The check of a training-run manifest before anything is sent: the
// object-storage references the training data is read from and the results
// are written to (their locations and connections), then the model
// definition.
#include "training/manifest_validation.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "service/documents.h"
#include "util/nearest_word.h"
#include "util/stop.h"
#include "util/yaml_key_places.h"

namespace training {

namespace {

// The first problem found, as the message the user sees; none when the part
// checked is fine.
using Problem = std::optional<std::string>;

// Object-storage kinds a training run can read from and write to.
constexpr std::array<std::string_view, 3> kSourceTypes{"s3", "s3_datastore",
                                                       "nimbrel_objectstore"};

// Names a compute configuration may have.
constexpr std::array<std::string_view, 7> kComputeConfigurations{
    "k80", "k80x2", "k80x4", "p100", "p100x2", "v100", "v100x2"};

// True when `value` is exactly one of the texts of `list`.
bool contains(std::span<const std::string_view> list, std::string_view value) {
  // The comparison is exact and case-sensitive: "S3" is not in kSourceTypes, and "K80" is not a
  // compute configuration.
  return std::find(list.begin(), list.end(), value) != list.end();
}

// The member `key` of `object`, or nullptr when absent.
const service::Document* member(const service::Document& object,
                                std::string_view key) {
  auto it = object.find(key);
  // The pointer points into `object`, so it stays valid only while that document lives unchanged.
  return it == object.end() ? nullptr : &*it;
}

// The value at `path` as a text / an object; any other kind stops the
// command, naming the member.
const std::string& requireText(const service::Document& value,
                               std::string_view path) {
  // Callers see either a string or the command stopping with `path` named, so the reference
  // returned always points at a string.
  if (!value.is_string()) service::stopAtMember(path, "a text", &value);
  return value.get_ref<const std::string&>();
}

const service::Document& requireObject(const service::Document& value,
                                       std::string_view path) {
  if (!value.is_object()) service::stopAtMember(path, "an object", &value);
  return value;
}

// A value of an object-storage connection, which must be a text: the
// sample manifests leave them blank (null) for the user to fill in.
const std::string& requireConnectionText(const service::Document& value,
                                         std::string_view reference,
                                         std::string_view key) {
  // A null left blank by a sample stops the command with the full path and the kind found, for
  // example "has <kind> at 'training_data_reference.connection.password' ...".
  if (value.is_string()) return value.get_ref<const std::string&>();
  std::string path = std::string(reference) + ".connection." + std::string(key);
  throw util::Stop(1,
                   "has " + service::kindName(value) + " at '" + path +
                       "' where a text is needed; fill in the storage "
                       "credentials (a generated sample leaves them blank)",
                   util::StopIn::Document);
}

// The connection of an object-storage reference: the key groups of the S3
// kinds and the six keys of the Nimbrel object store.

std::string nonEmptyMessage(std::string_view key, std::string_view reference) {
  // For example, password in training_results_reference gives "... non-empty string values for
  // password in the training_results_reference connection".
  return "Manifest Error: Specify non-empty string values for " +
         std::string(key) + " in the " + std::string(reference) + " connection";
}

// For example, "Manifest Error: Missing endpoint_url/auth_url in training_data_reference
// connection"; `keys` may name one key or several alternatives joined by slashes.
std::string missingMessage(std::string_view keys, std::string_view reference) {
  return "Manifest Error: Missing " + std::string(keys) + " in " +
         std::string(reference) + " connection";
}

bool isDataReference(std::string_view reference) {
  return reference == "training_data_reference";
}

// "s3" and "s3_datastore": one key of each group, every key given not empty.
Problem checkKeyGroups(const service::Document& connection,
                       std::string_view reference) {
  constexpr std::array<std::string_view, 8> kKeys{"endpoint_url",
                                                  "aws_access_key_id",
                                                  "access_key_id",
                                                  "aws_secret_access_key",
                                                  "secret_access_key",
                                                  "auth_url",
                                                  "userId",
                                                  "password"};
  // Every present key must be a non-empty text before any group is looked at, checked in this
  // list's order. A null here reaches requireConnectionText and stops the command with the
  // credentials hint instead of returning a problem.
  for (std::string_view key : kKeys) {
    const auto* value = member(connection, key);
    if (value && requireConnectionText(*value, reference, key).empty()) {
      return nonEmptyMessage(key, reference);
    }
  }
  auto any = [&](std::initializer_list<std::string_view> keys) {
    for (std::string_view key : keys) {
      if (member(connection, key)) return true;
    }
    return false;
  };
  // At least one key of each group must be present. Groups are tried in the order endpoint, key
  // id, secret; the first group with none of its keys is the one reported.
  if (!any({"endpoint_url", "auth_url"})) {
    return missingMessage("endpoint_url/auth_url", reference);
  }
  // The two references name the alternatives in opposite orders.
  if (!any({"access_key_id", "userId", "aws_access_key_id"})) {
    // Only the exact name training_data_reference takes the first ordering; the results reference
    // takes the second.
    return missingMessage(isDataReference(reference)
                              ? "access_key_id/userId/aws_access_key_id"
                              : "aws_access_key_id/userId/access_key_id",
                          reference);
  }
  if (!any({"secret_access_key", "password", "aws_secret_access_key"})) {
    return missingMessage(
        isDataReference(reference)
            ? "secret_access_key/password/aws_secret_access_key"
            : "aws_secret_access_key/password/secret_access_key",
        reference);
  }
  return std::nullopt;
}

// "nimbrel_objectstore": all six keys, none empty. While any is missing only
// the presence checks run.
Problem checkSixKeys(const service::Document& connection,
                     std::string_view reference) {
  constexpr std::array<std::string_view, 6> kKeys{"auth_url",    "user_name",
                                                  "password",    "region",
                                                  "domain_name", "project_id"};
  // Presence of all six is settled first, so empty values are reported only when every key exists.
  bool allPresent = true;
  for (std::string_view key : kKeys)
    allPresent &= member(connection, key) != nullptr;
  const auto* domain = member(connection, "domain_name");
  // `domain` is not null here because allPresent guarantees domain_name, and && skips the
  // dereference otherwise. A null or numeric domain_name with all keys present skips this branch,
  // so it gets the "string in quotes" message below rather than the stop from
  // requireConnectionText.
  if (allPresent && domain->is_string()) {
    for (std::string_view key : kKeys) {
      if (requireConnectionText(*member(connection, key), reference, key)
              .empty()) {
        return nonEmptyMessage(key, reference);
      }
    }
    return std::nullopt;
  }
  // The first five keys include domain_name, so a missing domain_name returns here before `domain`
  // is read on the next check.
  for (std::string_view key : std::span(kKeys).first<5>()) {
    if (!member(connection, key)) return missingMessage(key, reference);
  }
  if (!domain->is_string()) {
    return "Manifest Error: domain_name should be a string in quotes";
  }
  // Only project_id can still be missing: the other five passed and domain_name is a text.
  return missingMessage("project_id", reference);
}

// The connection checks of a reference of a supported `type`.
Problem checkConnection(const service::Document& reference,
                        std::string_view referenceName, std::string_view type) {
  const auto* connection = member(reference, "connection");
  if (!connection) {
    return "Manifest Error: The " + std::string(referenceName) +
           " connection was not specified";
  }
  // A connection that is not an object stops the command naming, for example,
  // training_results_reference.connection.
  requireObject(*connection, std::string(referenceName) + ".connection");
  if (type == "nimbrel_objectstore") {
    return checkSixKeys(*connection, referenceName);
  }
  // Any type other than nimbrel_objectstore takes the S3 key groups; checkReference passes only
  // supported kinds.
  return checkKeyGroups(*connection, referenceName);
}

// The two object-storage references: where the training data is read and
// where the results go.

// What differs between the two references, message texts included.
struct Reference {
  std::string_view key;          // the manifest member
  std::string_view locationKey;  // the member naming the bucket/container
  bool hasName;                  // only the data reference has a `name`
  // The texts from here down are returned as written, each for one failing step of checkReference
  // or checkLocation.
  const char* absent;
  const char* invalidFormat;
  const char* locationAbsent;
  const char* bucketOrContainerAbsent;
  const char* bucketEmpty;
  const char* containerEmpty;
  const char* typeAbsent;
};

// The data reference: bucket under `source`, plus a required non-empty `name`.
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

// The results reference: bucket under `target`, with no name check.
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

Problem checkLocation(const service::Document& reference, const Reference& r) {
  const auto* location = member(reference, r.locationKey);
  if (!location) return r.locationAbsent;
  // For example, "training_results_reference.target". It serves as the prefix of each member path
  // named when a kind is wrong.
  std::string place = std::string(r.key) + "." + std::string(r.locationKey);
  requireObject(*location, place);
  const auto* bucket = member(*location, "bucket");
  const auto* container = member(*location, "container");
  // Either bucket or container is enough; when both are present, each must be a non-empty text,
  // and bucket is checked first.
  if (!bucket && !container) return r.bucketOrContainerAbsent;
  // A non-text bucket stops the command naming "training_data_reference.source.bucket" or the
  // target equivalent; an empty one is reported.
  if (bucket && requireText(*bucket, place + ".bucket").empty()) {
    return r.bucketEmpty;
  }
  if (container && requireText(*container, place + ".container").empty()) {
    return r.containerEmpty;
  }
  return std::nullopt;
}

// The first failure is returned in this order: reference present, an object, the name (data only),
// the location, the type, a supported type, then the connection. A reference that is not an object
// is reported, while nested wrong kinds stop the command.
Problem checkReference(const service::Document& manifest, const Reference& r) {
  const auto* reference = member(manifest, r.key);
  if (!reference) return r.absent;
  if (!reference->is_object()) return r.invalidFormat;
  if (r.hasName) {
    const auto* name = member(*reference, "name");
    if (!name) {
      return "Manifest Error: Missing name in training_data_reference";
    }
    if (requireText(*name, "training_data_reference.name").empty()) {
      return "Manifest Error: Specify non-empty string values for name in the "
             "training_data_reference";
    }
  }
  if (Problem problem = checkLocation(*reference, r)) return problem;
  const auto* type = member(*reference, "type");
  if (!type) return r.typeAbsent;
  // A type that is not a text stops the command naming, for example,
  // "training_data_reference.type"; any text moves on to the supported-kind test.
  const std::string& kind = requireText(*type, std::string(r.key) + ".type");
  if (!contains(kSourceTypes, kind)) return kUnsupportedType;
  return checkConnection(*reference, r.key, kind);
}

// The model definition and how it is run.

Problem checkExecution(const service::Document& modelDefinition) {
  // `execution` and its non-empty command are required. `compute_configuration` is optional, and
  // when it is absent the execution passes with no further checks.
  const auto* execution = member(modelDefinition, "execution");
  if (!execution) {
    return "Manifest Error: The manifest file does not contain execution field";
  }
  requireObject(*execution, "model_definition.execution");
  const auto* command = member(*execution, "command");
  if (!command) {
    return "Manifest Error: The command to invoke the Deep Learning training "
           "was not specified";
  }
  if (requireText(*command, "model_definition.execution.command").empty()) {
    return "Manifest Error: The command to invoke the Deep Learning training "
           "cannot be empty";
  }
  const auto* compute = member(*execution, "compute_configuration");
  if (!compute) return std::nullopt;
  constexpr std::string_view kCompute =
      "model_definition.execution.compute_configuration";
  // requireObject returns its argument, so the name lookup chains onto the object check.
  const auto* name = member(requireObject(*compute, kCompute), "name");
  if (!name) {
    return "Manifest Error: The name field is not specified under "
           "compute_configuration";
  }
  // The name must match one listed configuration exactly: "p100x2" passes, "P100" and "p100x3"
  // give the problem below.
  if (!contains(kComputeConfigurations,
                requireText(*name, std::string(kCompute) + ".name"))) {
    return "Manifest Error: The value of compute_configuration name should be "
           "either k80, k80x2, k80x4, p100, p100x2, v100, v100x2";
  }
  return std::nullopt;
}

// The order is the definition, its non-empty name, the framework with a name and a version, then
// the execution; the first failure is returned.
Problem checkModelDefinition(const service::Document& manifest) {
  const auto* definition = member(manifest, "model_definition");
  if (!definition) {
    return "Manifest Error: Manifest file does not contain model_definition "
           "field";
  }
  requireObject(*definition, "model_definition");
  const auto* name = member(*definition, "name");
  if (!name) return "Manifest Error: Model definition name is not set";
  if (requireText(*name, "model_definition.name").empty()) {
    return "Manifest Error: Model definition name cannot be empty";
  }
  const auto* framework = member(*definition, "framework");
  if (!framework) {
    return "Manifest Error: The manifest file does not contain framework";
  }
  requireObject(*framework, "model_definition.framework");
  // Only the presence of the framework's name and version is checked here, not their kinds.
  if (!member(*framework, "name") || !member(*framework, "version")) {
    return "Manifest Error: The framework name/version was not specified";
  }
  return checkExecution(*definition);
}

// Misspelt keys: the keys each object of the manifest is known to hold.

struct KnownKeys {
  // The path is split at dots and walked from the manifest; "" means the manifest object itself.
  std::string_view path;  // dotted, "" for the manifest itself
  std::span<const std::string_view> keys;
};

constexpr std::string_view kTopKeys[] = {"training_data_reference",
                                         "training_results_reference",
                                         "model_definition"};
constexpr std::string_view kReferenceKeys[] = {
    "name", "source", "target", "type", "connection", "location"};
constexpr std::string_view kLocationKeys[] = {"bucket", "container"};
constexpr std::string_view kConnectionKeys[] = {"endpoint_url",
                                                "aws_access_key_id",
                                                "access_key_id",
                                                "aws_secret_access_key",
                                                "secret_access_key",
                                                "auth_url",
                                                "userId",
                                                "password",
                                                "user_name",
                                                "region",
                                                "domain_name",
                                                "project_id"};
constexpr std::string_view kDefinitionKeys[] = {"name", "description",
                                                "framework", "execution"};
constexpr std::string_view kFrameworkKeys[] = {"name", "version", "runtimes"};
constexpr std::string_view kExecutionKeys[] = {"command",
                                               "compute_configuration"};
constexpr std::string_view kComputeKeys[] = {"name"};

// Each entry pairs an object's dotted path with the keys known there. Both references share the
// same reference, location and connection lists.
constexpr KnownKeys kKnownKeys[] = {
    {"", kTopKeys},
    {"training_data_reference", kReferenceKeys},
    {"training_data_reference.source", kLocationKeys},
    {"training_data_reference.connection", kConnectionKeys},
    {"training_results_reference", kReferenceKeys},
    {"training_results_reference.target", kLocationKeys},
    {"training_results_reference.connection", kConnectionKeys},
    {"model_definition", kDefinitionKeys},
    {"model_definition.framework", kFrameworkKeys},
    {"model_definition.execution", kExecutionKeys},
    {"model_definition.execution.compute_configuration", kComputeKeys},
};

struct MisspeltKey {
  std::vector<std::string> path;  // down to the key as written
  std::string meant;
};

// The keys of the manifest's known objects that are not known there but are
// near a known key the object lacks.
std::vector<MisspeltKey> findMisspeltKeys(const service::Document& manifest) {
  std::vector<MisspeltKey> found;
  for (const KnownKeys& known : kKnownKeys) {
    std::vector<std::string> path;
    const service::Document* object = &manifest;
    // Each dotted segment is looked up in turn. The prefix removal is clamped so the last segment,
    // which has no dot after it, empties `rest`. For example, "training_data_reference.source"
    // removes 24 characters, then the 6 of "source".
    for (std::string_view rest = known.path; !rest.empty();) {
      std::string_view name = rest.substr(0, rest.find('.'));
      rest.remove_prefix(std::min(rest.size(), name.size() + 1));
      object = object->is_object() ? member(*object, name) : nullptr;
      if (!object) break;
      path.emplace_back(name);
    }
    // A path that is absent or not an object is skipped without a message, so the hints never stop
    // the command.
    if (!object || !object->is_object()) continue;
    // Only known keys the object lacks are offered as corrections, so a key already present is
    // never suggested for another key.
    std::vector<std::string_view> absent;
    for (std::string_view key : known.keys) {
      if (!member(*object, key)) absent.push_back(key);
    }
    // Keys known at this object are skipped. An unknown key that util::nearestWord matches to no
    // absent key goes unreported.
    for (const auto& [key, value] : object->items()) {
      if (contains(known.keys, key)) continue;
      if (auto meant = util::nearestWord(key, absent)) {
        std::vector<std::string> at = path;
        at.push_back(key);
        found.push_back({std::move(at), *meant});
      }
    }
  }
  return found;
}

// Each misspelt key on a line of standard error, at its place in the file.
void sayMisspeltKeys(service::Context& ctx, const service::Document& manifest,
                     const ManifestFile& file) {
  std::vector<MisspeltKey> misspelt = findMisspeltKeys(manifest);
  // With nothing to report, the file text is not scanned for key places.
  if (misspelt.empty()) return;
  std::vector<util::KeyPlace> places = util::yamlKeyPlaces(file.text);
  for (const MisspeltKey& key : misspelt) {
    std::string where = file.path;
    // The line and column are added only when the key's place is found in the text, giving for
    // example "run.yml:4:3: unknown key 'buket'. Did you mean 'bucket'?"; otherwise only the path
    // leads the line.
    if (auto place = util::findKeyPlace(places, key.path)) {
      where += ":" + std::to_string(place->line) + ":" +
               std::to_string(place->column);
    }
    ctx.ui.errorText(where + ": unknown key '" + key.path.back() +
                         "'. Did you mean '" + key.meant + "'?\n",
                     false);
  }
}

}  // namespace

bool checkRunManifest(service::Context& ctx, const std::string& manifest,
                      const ManifestFile* file) {
  // The manifest text must parse to an object, or the command stops before any check.
  service::Document doc = service::objectOrStop(manifest);
  // Only the first problem is kept: data reference, then results reference, then the model
  // definition.
  Problem problem = checkReference(doc, kData);
  if (!problem) problem = checkReference(doc, kResults);
  if (!problem) problem = checkModelDefinition(doc);
  // The problem is printed before any misspelling hints, so the hints follow the failure message.
  if (problem) ctx.ui.failed(*problem);
  // Hints are given whether or not a problem was found, and only when a file is supplied, since
  // places are looked up in its text.
  if (file) sayMisspeltKeys(ctx, doc, *file);
  // True only when every check passed; the misspelling hints never change the result.
  return !problem;
}

}  // namespace training
