// YAML text read into the generic JSON document.
#pragma once

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>

#include "util/json_parse.h"

namespace util {

// YAML text to its normalised document, read by libfyaml's event stream.
// Throws YamlError for text that is not one YAML document (a NUL byte
// anywhere, or a second document that is not empty, included), KeyError for
// a mapping key that is not a text, TooDeep (util/json_parse.h, as the JSON
// readers) for lists and mappings nested deeper than `maxDepth`, aliases
// expanded, and LimitError for a document too large once its aliases are
// expanded.
// A YamlError names what the reader found wrong and, where the parser
// knows it, the line and column (counted from 1; 0 when unknown).
struct YamlError : std::runtime_error {
  explicit YamlError(const std::string& what, int atLine = 0, int atColumn = 0)
      : std::runtime_error(what), line(atLine), column(atColumn) {}
  int line;
  int column;
};
class KeyError : public std::runtime_error {
 public:
  // `key`: the key as written ("" for a list or a mapping, "*name" for an
  // alias); `line` counts from 1; `kind`: what YAML reads it as ("a
  // boolean", "a number", "null", "a list", "a mapping").
  KeyError(std::string key, int line, std::string kind);
  const std::string& key() const { return key_; }
  int line() const { return line_; }
  const std::string& kind() const { return kind_; }

 private:
  std::string key_;
  int line_;
  std::string kind_;
};
struct LimitError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
nlohmann::json yamlToDocument(std::string_view text, int maxDepth);

}  // namespace util
