// The addresses written into the sample manifests, for the user to keep or
// replace with their own.
#pragma once

#include "service/credentials.h"

namespace manifests {

// The service's public endpoint, the same default the plugin itself uses.
inline constexpr const char* kServiceEndpoint = service::kDefaultServiceUrl;
// One regional instance of the service.
inline constexpr const char* kRegionalServiceEndpoint =
    "https://eu-de.ml.vorlane.cloud";
// Object storage: the public cross-region endpoint, and one regional one.
// The second label names the signing region ("eu", "eu-de").
inline constexpr const char* kObjectStorageEndpoint =
    "https://s3.eu.objectstorage.vorlane.cloud";
inline constexpr const char* kRegionalObjectStorageEndpoint =
    "https://s3.eu-de.objectstorage.vorlane.cloud";

}  // namespace manifests
