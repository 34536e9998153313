// The training service's replies to the model listing, decoded and checked
// against their declared shapes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace completion {

struct Model {
  std::string modelId;  // empty when absent
};

struct ModelList {
  std::vector<Model> models;
};

// The reply to a refused login (status 401).
struct ServiceError {
  std::int32_t code = 0;
  std::string description;
  std::string error;
};

// Decodes a model list: a JSON object whose "models" is a list of models.
// Every declared member of a model must have its declared kind (null counts
// as absent); other members are ignored. Returns nothing for a body that is
// not such a document, is not JSON, or nests deeper than kMaxJsonDepth.
std::optional<ModelList> decodeModelList(std::string_view body);

// Decodes the error reply of a refused login, likewise.
std::optional<ServiceError> decodeServiceError(std::string_view body);

// The deepest nesting of arrays and objects a reply may have.
inline constexpr int kMaxJsonDepth = 512;

}  // namespace completion
