// The plugin's YAML reader (util::yamlToDocument) against the
// yaml-test-suite corpus; run.sh builds and runs it (docs/RELIABILITY.md).
//   check cases.json [--list]
// Figures:
//  - error cases refused as invalid YAML (the reader throws YamlError, so
//    the user sees "Please check if the input yml file is valid.");
//  - well-formed cases not refused as invalid YAML, those of one document
//    apart from those of several (the plugin reads one document per file,
//    and refuses a second one that is not empty);
//  - well-formed cases whose one document is a mapping (by the corpus's
//    JSON) read equal to that JSON.
// With --list, the ids behind each shortfall.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "util/yaml_document.h"

namespace {

// The JSON values of the corpus's "json" text, which holds one per document.
std::vector<nlohmann::json> values(const std::string& text) {
  std::vector<nlohmann::json> out;
  std::size_t i = 0;
  while (true) {
    while (i < text.size() && std::strchr(" \t\r\n", text[i])) ++i;
    if (i == text.size()) break;
    // Parse one value: nlohmann stops at the end of the first value when
    // told not to insist on the end of input.
    std::size_t start = i;
    int depth = 0;
    bool inString = false;
    for (; i < text.size(); ++i) {
      char c = text[i];
      if (inString) {
        if (c == '\\')
          ++i;
        else if (c == '"')
          inString = false;
        if (depth == 0 && !inString) {
          ++i;
          break;
        }
        continue;
      }
      if (c == '"') {
        inString = true;
        continue;
      }
      if (c == '{' || c == '[')
        ++depth;
      else if (c == '}' || c == ']') {
        if (--depth == 0) {
          ++i;
          break;
        }
      } else if (depth == 0 && std::strchr(" \t\r\n", c))
        break;
    }
    out.push_back(nlohmann::json::parse(text.substr(start, i - start)));
  }
  return out;
}

enum class Outcome { Read, Invalid, OtherRefusal };

Outcome read(const std::string& yaml, nlohmann::json& value) {
  try {
    value = util::yamlToDocument(yaml, 512);
    return Outcome::Read;
  } catch (const util::YamlError&) {
    return Outcome::Invalid;
  } catch (const std::exception&) {
    return Outcome::OtherRefusal;
  }
}

void list(const char* what, const std::vector<std::string>& ids) {
  std::printf("  %s (%zu):", what, ids.size());
  for (const auto& id : ids) std::printf(" %s", id.c_str());
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s cases.json [--list]\n", argv[0]);
    return 2;
  }
  bool listIds = argc > 2 && std::strcmp(argv[2], "--list") == 0;
  std::ifstream file(argv[1]);
  nlohmann::json cases = nlohmann::json::parse(file);

  int errorCases = 0, refusedInvalid = 0, refusedOther = 0;
  int goodCases = 0, goodNotInvalid = 0, mappingCases = 0, mappingsEqual = 0;
  int streamCases = 0, streamsNotInvalid = 0;
  std::vector<std::string> errorAccepted, errorOther, goodInvalid,
      streamInvalid, mappingOther;
  for (const auto& c : cases) {
    const std::string id = c["id"];
    nlohmann::json value;
    Outcome outcome = read(c["yaml"], value);
    if (c["fail"].get<bool>()) {
      ++errorCases;
      if (outcome == Outcome::Invalid)
        ++refusedInvalid;
      else if (outcome == Outcome::OtherRefusal)
        ++refusedOther, errorOther.push_back(id);
      else
        errorAccepted.push_back(id);
      continue;
    }
    std::string tree =
        c["tree"].is_string() ? c["tree"].get<std::string>() : "";
    int documents = 0;
    for (std::size_t at = tree.find("+DOC"); at != std::string::npos;
         at = tree.find("+DOC", at + 1)) {
      ++documents;
    }
    if (documents > 1) {
      ++streamCases;
      if (outcome != Outcome::Invalid)
        ++streamsNotInvalid;
      else
        streamInvalid.push_back(id);
      continue;
    }
    ++goodCases;
    if (outcome != Outcome::Invalid)
      ++goodNotInvalid;
    else
      goodInvalid.push_back(id);
    if (!c.contains("json")) continue;
    auto expected = values(c["json"]);
    if (expected.size() != 1 || !expected[0].is_object()) continue;
    ++mappingCases;
    if (outcome == Outcome::Read && value == expected[0])
      ++mappingsEqual;
    else
      mappingOther.push_back(id);
  }
  std::printf(
      "error cases refused as invalid YAML: %d of %d (%d more refused "
      "otherwise)\n",
      refusedInvalid, errorCases, refusedOther);
  std::printf(
      "well-formed cases of one document (or none) not refused as invalid: %d "
      "of %d\n",
      goodNotInvalid, goodCases);
  std::printf(
      "well-formed streams of several documents not refused as invalid: %d of "
      "%d\n",
      streamsNotInvalid, streamCases);
  std::printf(
      "well-formed single mappings read as the corpus's JSON: %d of %d\n",
      mappingsEqual, mappingCases);
  if (listIds) {
    list("error cases read", errorAccepted);
    list("error cases refused otherwise", errorOther);
    list("well-formed refused as invalid", goodInvalid);
    list("streams of several documents refused as invalid", streamInvalid);
    list("mappings read otherwise or refused", mappingOther);
  }
  return 0;
}
