/*
 * Decodes the training service's model-list and error replies. parseBody turns the text into JSON,
 * or into nothing when it is malformed or nested too deeply. Check predicates built from
 * objectWith, listOf and the leaf tests are composed into a shape, and the whole document is
 * tested against it. Only a document that passes is read into the result structs with textOf. Null
 * is accepted wherever a value is checked, so a null member counts the same as a missing one.
 */
#include "completion/model_list.h"

#include <functional>
#include <limits>
#include <nlohmann/json.hpp>

#include "util/json_parse.h"

namespace completion {

namespace {

using nlohmann::json;
using Check = std::function<bool(const json&)>;

// Parses the body, refusing nesting deeper than kMaxJsonDepth.
std::optional<json> parseBody(std::string_view body) {
  // Only the depth error and nlohmann parse errors become nothing; any other exception type
  // propagates to the caller.
  try {
    return util::parseJsonCapped(body, kMaxJsonDepth);
  } catch (const util::TooDeep&) {
    return std::nullopt;
  } catch (const json::exception&) {
    return std::nullopt;
  }
}

bool isText(const json& value) { return value.is_null() || value.is_string(); }

// Unsigned values are tested first, because nlohmann also reports them as integers. For example,
// 2147483648 arrives unsigned and is refused, while -5 passes the signed range test;
// floating-point numbers such as 1.0 fail.
bool isInt32(const json& value) {
  if (value.is_null()) return true;
  if (value.is_number_unsigned()) {
    return value.get<std::uint64_t>() <=
           static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
  }
  if (value.is_number_integer()) {
    auto number = value.get<std::int64_t>();
    return number >= std::numeric_limits<std::int32_t>::min() &&
           number <= std::numeric_limits<std::int32_t>::max();
  }
  return false;
}

bool isAnyObject(const json& value) {
  return value.is_null() || value.is_object();
}

// An object (or null) whose named members, where present, pass their checks.
Check objectWith(std::vector<std::pair<const char*, Check>> members) {
  // A member that is missing passes its check, and members not named in the list are never
  // examined.
  return [members = std::move(members)](const json& value) {
    if (value.is_null()) return true;
    if (!value.is_object()) return false;
    for (const auto& [name, check] : members) {
      auto found = value.find(name);
      if (found != value.end() && !check(*found)) return false;
    }
    return true;
  };
}

// A list (or null) whose every element passes the check.
Check listOf(Check element) {
  return [element = std::move(element)](const json& value) {
    if (value.is_null()) return true;
    if (!value.is_array()) return false;
    for (const auto& item : value) {
      if (!element(item)) return false;
    }
    return true;
  };
}

// An object (or null) whose every member value is text.
bool isTextMap(const json& value) {
  if (value.is_null()) return true;
  if (!value.is_object()) return false;
  for (const auto& item : value) {
    if (!isText(item)) return false;
  }
  return true;
}

// The shape is built on the first call and reused afterwards; "training" and "Values" accept any
// object without looking inside it.
const Check& modelShape() {
  static const Check shape = objectWith({
      {"model_id", isText},
      {"location", isText},
      {"name", isText},
      {"description", isText},
      {"framework", objectWith({{"name", isText}, {"version", isText}})},
      {"data_stores", listOf(objectWith({{"data_store_id", isText},
                                         {"type", isText},
                                         {"connection", isTextMap}}))},
      {"metrics", listOf(objectWith({{"type", isText},
                                     {"timestamp", isText},
                                     {"iteration", isInt32},
                                     {"Values", isAnyObject}}))},
      {"training", isAnyObject},
  });
  return shape;
}

std::string textOf(const json& object, const char* name) {
  if (!object.is_object()) return {};
  auto found = object.find(name);
  return found != object.end() && found->is_string() ? found->get<std::string>()
                                                     : std::string();
}

}  // namespace

std::optional<ModelList> decodeModelList(std::string_view body) {
  std::optional<json> document = parseBody(body);
  if (!document) return std::nullopt;
  static const Check listShape = objectWith({{"models", listOf(modelShape())}});
  if (!listShape(*document)) return std::nullopt;
  ModelList list;
  // A null document passes the shape, so it decodes as an empty list rather than as nothing.
  if (!document->is_object()) return list;  // null: no models
  auto models = document->find("models");
  if (models == document->end() || models->is_null()) return list;
  // Each element already passed the model shape, so it is an object or null. A null element still
  // adds an entry, with an empty id: [null,{"model_id":"m1"}] yields "" and "m1".
  for (const auto& model : *models) {
    list.models.push_back(Model{textOf(model, "model_id")});
  }
  return list;
}

std::optional<ServiceError> decodeServiceError(std::string_view body) {
  std::optional<json> document = parseBody(body);
  if (!document) return std::nullopt;
  static const Check shape = objectWith(
      {{"code", isInt32}, {"description", isText}, {"error", isText}});
  if (!shape(*document)) return std::nullopt;
  // code stays 0 when the reply has no "code" or has null there.
  ServiceError error;
  if (document->is_object()) {
    if (auto code = document->find("code");
        code != document->end() && !code->is_null()) {
      // The shape check has already confirmed that the value is an integer within int32 range, so
      // this conversion cannot overflow.
      error.code = code->get<std::int32_t>();
    }
    error.description = textOf(*document, "description");
    error.error = textOf(*document, "error");
  }
  return error;
}

}  // namespace completion
