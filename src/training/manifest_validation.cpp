#include "training/manifest_validation.h"

#include <algorithm>

#include "training/manifest_checks.h"
#include "util/stop.h"

namespace training {

namespace manifest_checks {

const service::Document* member(const service::Document& object,
                                std::string_view key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

const std::string& requireText(const service::Document& value) {
  if (!value.is_string()) throw util::Stop(1);
  return value.get_ref<const std::string&>();
}

const service::Document& requireObject(const service::Document& value) {
  if (!value.is_object()) throw util::Stop(1);
  return value;
}

}  // namespace manifest_checks

namespace {

using manifest_checks::member;
using manifest_checks::Problem;
using manifest_checks::requireObject;
using manifest_checks::requireText;

Problem checkExecution(const service::Document& modelDefinition) {
  const auto* execution = member(modelDefinition, "execution");
  if (!execution) {
    return "Manifest Error: The manifest file does not contain execution field";
  }
  requireObject(*execution);
  const auto* command = member(*execution, "command");
  if (!command) {
    return "Manifest Error: The command to invoke the Deep Learning training "
           "was not specified";
  }
  if (requireText(*command).empty()) {
    return "Manifest Error: The command to invoke the Deep Learning training "
           "cannot be empty";
  }
  const auto* compute = member(*execution, "compute_configuration");
  if (!compute) return std::nullopt;
  const auto* name = member(requireObject(*compute), "name");
  if (!name) {
    return "Manifest Error: The name field is not specified under "
           "compute_configuration";
  }
  if (!contains(kComputeConfigurations, requireText(*name))) {
    return "Manifest Error: The value of compute_configuration name should be "
           "either k80, k80x2, k80x4, p100, p100x2, v100, v100x2";
  }
  return std::nullopt;
}

Problem checkModelDefinition(const service::Document& manifest) {
  const auto* definition = member(manifest, "model_definition");
  if (!definition) {
    return "Manifest Error: Manifest file does not contain model_definition "
           "field";
  }
  requireObject(*definition);
  const auto* name = member(*definition, "name");
  if (!name) return "Manifest Error: Model definition name is not set";
  if (requireText(*name).empty()) {
    return "Manifest Error: Model definition name cannot be empty";
  }
  const auto* framework = member(*definition, "framework");
  if (!framework) {
    return "Manifest Error: The manifest file does not contain framework";
  }
  requireObject(*framework);
  if (!member(*framework, "name") || !member(*framework, "version")) {
    return "Manifest Error: The framework name/version was not specified";
  }
  return checkExecution(*definition);
}

}  // namespace

bool contains(std::span<const std::string_view> list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

bool IsValidManifest(service::Context& ctx, const std::string& manifest) {
  service::Document doc = service::objectOrStop(manifest);
  Problem problem = manifest_checks::checkDataReference(doc);
  if (!problem) problem = manifest_checks::checkResultsReference(doc);
  if (!problem) problem = checkModelDefinition(doc);
  if (!problem) return true;
  ctx.ui.failed(*problem);
  return false;
}

}  // namespace training
