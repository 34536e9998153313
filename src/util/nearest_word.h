// The nearest of a few known words to one the user typed, for a "Did you
// mean" hint.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace util {

// The number of single-character insertions, deletions, substitutions and
// swaps of two neighbours that turn `a` into `b`.
std::size_t editDistance(std::string_view a, std::string_view b);

// The text with the ASCII capitals A to Z made small; other bytes as they
// are.
std::string asciiLowerCase(std::string_view text);

// The candidate nearest to `word` when it is close: at most one edit for a
// word of up to four characters, else at most a third of its length (and
// never the word itself). Ties go to the first candidate; nullopt when none
// is close. Letter case is not counted as an edit.
std::optional<std::string> nearestWord(
    std::string_view word, std::span<const std::string_view> candidates);

// "Did you mean 'WORD'?" for the nearest candidate, or an empty text.
std::string didYouMean(std::string_view word,
                       std::span<const std::string_view> candidates);

}  // namespace util
