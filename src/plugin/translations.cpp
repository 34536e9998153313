/*
 * Maps a locale name to the "OK" and "FAILED" words of its language. normalise cuts and lowercases
 * the name, tagFor reduces it to a language or Chinese script tag, and statusWordsFor returns the
 * first kTranslations entry with that tag.
 */
#include "plugin/translations.h"

#include <array>
#include <string>

namespace plugin {

namespace {

struct Translation {
  std::string_view tag;  // language, or language_script for Chinese
  std::string_view ok;
  std::string_view failed;
};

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
  std::string out;
  for (char c : locale) {
    // Everything from the first '.' or '@' onwards is dropped, so "fr_FR@euro" keeps "fr_FR".
    if (c == '.' || c == '@') break;
    if (c == '-') c = '_';
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    out += c;
  }
  return out;
}

std::string_view tagFor(const std::string& locale) {
  std::string_view language(locale);
  language = language.substr(0, language.find('_'));
  // For a language other than Chinese, the region part is dropped.
  if (language != "zh") return language;
  // Chinese: the script decides; regions stand in for it.
  if (locale.find("hant") != std::string::npos || locale.ends_with("_tw") ||
      locale.ends_with("_hk") || locale.ends_with("_mo")) {
    return "zh_hant";
  }
  return "zh_hans";
}

}  // namespace

terminal::StatusWords statusWordsFor(std::string_view locale) {
  // For example, "zh-TW" becomes "zh_tw", which gives the tag zh_hant and its words. "fr-FR"
  // becomes "fr_fr", which gives "fr".
  std::string tag(tagFor(normalise(locale)));
  for (const auto& t : kTranslations) {
    if (t.tag == tag) return {std::string(t.ok), std::string(t.failed)};
  }
  // When no tag matches, a default-constructed StatusWords is returned.
  return {};
}

}  // namespace plugin
