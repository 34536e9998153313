// The connection checks of an object-storage reference: the key groups of
// the S3 kinds and the six keys of the Nimbrel object store.
#include <array>
#include <span>

#include "training/manifest_checks.h"

namespace training::manifest_checks {

namespace {

// Returned by both connection checks when a key is present but holds an empty text.
std::string nonEmptyMessage(std::string_view key, std::string_view reference) {
  return "Manifest Error: Specify non-empty string values for " +
         std::string(key) + " in the " + std::string(reference) + " connection";
}

std::string missingMessage(std::string_view keys, std::string_view reference) {
  return "Manifest Error: Missing " + std::string(keys) + " in " +
         std::string(reference) + " connection";
}

bool isData(std::string_view reference) {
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
  // Emptiness is checked first, in this list's order, before any group is looked at. For example,
  // {auth_url: "x", userId: ""} reports userId as empty rather than a missing secret. A present
  // key that is not a text stops the command through requireText.
  for (std::string_view key : kKeys) {
    const auto* value = member(connection, key);
    if (value && requireText(*value).empty()) {
      return nonEmptyMessage(key, reference);
    }
  }
  auto any = [&](std::initializer_list<std::string_view> keys) {
    for (std::string_view key : keys) {
      if (member(connection, key)) return true;
    }
    return false;
  };
  // Each group needs at least one of its keys present. The groups are tried in the order endpoint,
  // key id, secret, and the first group with none of its keys is the one reported.
  if (!any({"endpoint_url", "auth_url"})) {
    return missingMessage("endpoint_url/auth_url", reference);
  }
  // The two references name the alternatives in opposite orders.
  if (!any({"access_key_id", "userId", "aws_access_key_id"})) {
    // Only the exact name training_data_reference gets the first ordering; any other reference
    // name gets the second.
    return missingMessage(isData(reference)
                              ? "access_key_id/userId/aws_access_key_id"
                              : "aws_access_key_id/userId/access_key_id",
                          reference);
  }
  if (!any({"secret_access_key", "password", "aws_secret_access_key"})) {
    return missingMessage(
        isData(reference) ? "secret_access_key/password/aws_secret_access_key"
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
  // Presence of all six keys is settled before any emptiness check, so an empty value is reported
  // only once every key exists.
  bool allPresent = true;
  for (std::string_view key : kKeys)
    allPresent &= member(connection, key) != nullptr;
  const auto* domain = member(connection, "domain_name");
  // `domain` cannot be null here: allPresent being true means domain_name exists, and when it is
  // false the && stops before the dereference.
  if (allPresent && domain->is_string()) {
    for (std::string_view key : kKeys) {
      if (requireText(*member(connection, key)).empty()) {
        return nonEmptyMessage(key, reference);
      }
    }
    return std::nullopt;
  }
  // This is reached when a key is missing or domain_name is not a text. The first five keys
  // include domain_name, so a missing domain_name returns here before `domain` is read below. A
  // non-text domain_name with every key present passes this loop and gets its own message.
  for (std::string_view key : std::span(kKeys).first<5>()) {
    if (!member(connection, key)) return missingMessage(key, reference);
  }
  if (!domain->is_string()) {
    return "Manifest Error: domain_name should be a string in quotes";
  }
  // Only project_id can still be missing here, since the other five passed the loop and
  // domain_name is a text.
  return missingMessage("project_id", reference);
}

}  // namespace

Problem checkConnection(const service::Document& reference,
                        std::string_view referenceName, std::string_view type) {
  const auto* connection = member(reference, "connection");
  if (!connection) {
    return "Manifest Error: The " + std::string(referenceName) +
           " connection was not specified";
  }
  // A connection that is not an object stops the command rather than returning a problem.
  requireObject(*connection);
  if (type == "nimbrel_objectstore") {
    return checkSixKeys(*connection, referenceName);
  }
  // Any type other than nimbrel_objectstore takes the S3 key groups. checkReference passes only
  // the supported kinds.
  return checkKeyGroups(*connection, referenceName);
}

}  // namespace training::manifest_checks
