#include "util/nearest_word.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace util {

std::size_t editDistance(std::string_view a, std::string_view b) {
  // Three rows of the table: two back (for swaps), the last, the current.
  std::vector<std::size_t> before(b.size() + 1), last(b.size() + 1),
      current(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) last[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      current[j] =
          std::min({last[j] + 1, current[j - 1] + 1, last[j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        current[j] = std::min(current[j], before[j - 2] + 1);
      }
    }
    std::swap(before, last);
    std::swap(last, current);
  }
  return last[b.size()];
}

std::string asciiLowerCase(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

std::optional<std::string> nearestWord(
    std::string_view word, std::span<const std::string_view> candidates) {
  // Words typed on a command line are short; a long one is no typo.
  if (word.empty() || word.size() > 64) return std::nullopt;
  const std::size_t allowed = word.size() <= 4 ? 1 : word.size() / 3;
  std::optional<std::string> best;
  std::size_t bestDistance = allowed + 1;
  const std::string lower = asciiLowerCase(word);
  for (std::string_view candidate : candidates) {
    if (candidate == word) return std::nullopt;
    // A word in other letter case is the nearest of all.
    std::size_t distance = editDistance(lower, asciiLowerCase(candidate));
    if (distance < bestDistance) {
      bestDistance = distance;
      best = std::string(candidate);
    }
  }
  return best;
}

std::string didYouMean(std::string_view word,
                       std::span<const std::string_view> candidates) {
  auto nearest = nearestWord(word, candidates);
  if (!nearest) return {};
  return "Did you mean '" + *nearest + "'?";
}

}  // namespace util
