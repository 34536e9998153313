/*
 * Reads the host's configuration for the locale and turns a locale name into localised "OK" and
 * "FAILED" words. HostContext derives its folders from the environment. It reads config.json only
 * on the first locale() call and keeps the result, even an empty one. findStatusWords normalises
 * the locale, reduces it to a tag with tagFor, and looks that tag up in kTranslations.
 */
#include "plugin/host_config.h"

#include <array>
#include <nlohmann/json.hpp>

#include "util/files.h"
#include "util/json_parse.h"

namespace plugin {

namespace {

struct Translation {
  std::string_view tag;  // language, or language_script for Chinese
  std::string_view ok;
  std::string_view failed;
};

// Each tag must have the form tagFor returns: a lowercase language, or zh_hans or zh_hant.
constexpr std::array<Translation, 10> kTranslations{{
    {"en", "OK", "FAILED"},
    {"de", "OK", "FEHLGESCHLAGEN"},
    {"es", "Correcto", "ERROR"},
    {"fr", "OK", "ECHEC"},
    {"it", "OK", "NON RIUSCITO"},
    {"ja", "OK", "失敗"},
    {"ko", "확인", "실패"},
    {"pt", "OK", "COM FALHA"},
    {"zh_hans", "确定", "失败"},
    {"zh_hant", "確定", "失敗"},
}};

// Lower case, "-" as "_", any encoding or modifier (".UTF-8", "@euro") cut.
std::string normalise(std::string_view locale) {
  // For example, "de-DE.UTF-8" becomes "de_de".
  std::string out;
  for (char c : locale) {
    if (c == '.' || c == '@') break;
    if (c == '-') c = '_';
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    out += c;
  }
  return out;
}

std::string_view tagFor(const std::string& locale) {
  std::string_view language(locale);
  // When there is no '_', find returns npos and the whole text is kept: "ja" stays "ja", while
  // "de_de" gives "de".
  language = language.substr(0, language.find('_'));
  if (language != "zh") return language;
  // Chinese: the script decides; regions stand in for it.
  if (locale.find("hant") != std::string::npos || locale.ends_with("_tw") ||
      locale.ends_with("_hk") || locale.ends_with("_mo")) {
    return "zh_hant";
  }
  return "zh_hans";
}

}  // namespace

HostContext::HostContext(const util::Environment& env, std::string pluginName)
    : env_(env), pluginName_(std::move(pluginName)) {}

std::string HostContext::hostDir() const {
  std::string home = env_.get("NIMBREL_HOME");
  // An empty NIMBREL_HOME counts as unset. If HOME is empty as well, the folder hangs directly off
  // the root.
  if (home.empty()) home = env_.get("HOME");
  return home + "/.nimbrel";
}

std::string HostContext::configPath() const {
  return hostDir() + "/config.json";
}

std::string HostContext::pluginDir() const {
  return hostDir() + "/plugins/" + pluginName_;
}

const std::string& HostContext::locale() {
  if (loaded_) return locale_;
  // loaded_ is set before the file is read, so after a ConfigError a later call returns the empty
  // locale instead of reading again.
  loaded_ = true;
  const std::string path = configPath();
  std::string body;
  std::string error;
  switch (util::readWholeFile(path, body, &error)) {
    // A missing file is not an error; the locale stays empty.
    case util::ReadStatus::Missing:
      return locale_;
    case util::ReadStatus::Failed:
      throw ConfigError(error);
    case util::ReadStatus::Ok:
      break;
  }
  // A body of only whitespace counts as no configuration.
  if (body.find_first_not_of(" \t\r\n") == std::string::npos) return locale_;
  // Nesting is capped so that a hostile file cannot exhaust the stack.
  constexpr int kMaxDepth = 512;
  nlohmann::json config;
  try {
    config = util::parseJsonCapped(body, kMaxDepth);
  } catch (const util::TooDeep& e) {
    throw ConfigError(path + ": " + e.what());
  } catch (const nlohmann::json::exception& e) {
    throw ConfigError(path + ": " + e.what());
  }
  // A top-level value that is not an object is an error. A Locale member that is absent or not a
  // string is ignored, and the locale stays empty.
  if (!config.is_object()) throw ConfigError(path + ": not a JSON object");
  auto it = config.find("Locale");
  if (it != config.end() && it->is_string()) locale_ = it->get<std::string>();
  return locale_;
}

terminal::StatusWords findStatusWords(std::string_view locale) {
  std::string tag(tagFor(normalise(locale)));
  for (const auto& t : kTranslations) {
    if (t.tag == tag) return {std::string(t.ok), std::string(t.failed)};
  }
  // When no tag matches, the result is a default-constructed StatusWords.
  return {};
}

}  // namespace plugin
