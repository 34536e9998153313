#include "plugin/host_config.h"

#include <nlohmann/json.hpp>

#include "util/files.h"
#include "util/json_parse.h"

namespace plugin {

HostContext::HostContext(const util::Environment& env, std::string pluginName)
    : env_(env), pluginName_(std::move(pluginName)) {}

std::string HostContext::hostDir() const {
  std::string home = env_.get("NIMBREL_HOME");
  if (home.empty()) home = env_.get("HOME");
  return home + "/.nimbrel";
}

std::string HostContext::configPath() const { return hostDir() + "/config.json"; }

std::string HostContext::pluginDir() const {
  return hostDir() + "/plugins/" + pluginName_;
}

const std::string& HostContext::locale() {
  if (loaded_) return locale_;
  loaded_ = true;
  const std::string path = configPath();
  std::string body;
  std::string error;
  switch (util::readWholeFile(path, body, &error)) {
    case util::ReadStatus::Missing:
      return locale_;
    case util::ReadStatus::Failed:
      throw ConfigError(error);
    case util::ReadStatus::Ok:
      break;
  }
  if (body.find_first_not_of(" \t\r\n") == std::string::npos) return locale_;
  // Nesting is capped so that a hostile file cannot exhaust the stack.
  constexpr int kMaxDepth = 512;
  nlohmann::json config;
  try {
    config = util::parseJsonCapped(body, kMaxDepth);
  } catch (const util::JsonTooDeep& e) {
    throw ConfigError(path + ": " + e.what());
  } catch (const nlohmann::json::exception& e) {
    throw ConfigError(path + ": " + e.what());
  }
  if (!config.is_object()) throw ConfigError(path + ": not a JSON object");
  auto it = config.find("Locale");
  if (it != config.end() && it->is_string()) locale_ = it->get<std::string>();
  return locale_;
}

}  // namespace plugin
