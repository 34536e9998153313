// The little the plugin needs of the host's configuration: the locale, and
// the words "OK" and "FAILED" in its language.
//
// The host keeps its configuration in `.nimbrel/config.json` under the
// user's home folder, or under the folder named by NIMBREL_HOME when that is
// set. Plugins live in `.nimbrel/plugins/<name>` beside it.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "terminal/ui.h"
#include "util/env.h"

namespace plugin {

// The configuration exists but cannot be read or parsed.
class ConfigError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class HostContext {
 public:
  HostContext(const util::Environment& env, std::string pluginName);

  // The host's folder: $NIMBREL_HOME/.nimbrel or $HOME/.nimbrel.
  std::string hostDir() const;
  std::string configPath() const;
  std::string pluginDir() const;

  // The `Locale` setting, empty when unset or when there is no
  // configuration file. Read on first use. Throws ConfigError.
  const std::string& locale();

 private:
  const util::Environment& env_;
  std::string pluginName_;
  bool loaded_ = false;
  std::string locale_;
};

// The status words for a locale name such as "de_DE", "fr-FR", "zh-TW" or
// "ja"; English for an empty or unknown locale.
terminal::StatusWords findStatusWords(std::string_view locale);

}  // namespace plugin
