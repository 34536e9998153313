// The sample manifests of generate-manifest: one per kind word, each a fixed
// YAML text that documents an input format by example.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace manifests {

struct Sample {
  std::string_view kind;      // the command's argument
  std::string_view fileName;  // written into the current directory
  std::string text;
};

// All samples: training-definitions first, update-runtimes last.
const std::vector<Sample>& samples();

// The sample for a kind word (compared exactly), or nullptr.
const Sample* findSample(std::string_view kind);

}  // namespace manifests
