/*
 * Wraps the scanner so that a text it leaves to nlohmann's parser, signalled by LeftToParser,
 * comes back as nothing or false instead of an exception. The two document readers build a new
 * Scanner for each text, while WireReencoder keeps one Scanner and resets it to each text.
 */
#include "util/json_scan.h"

#include <memory>

#include "util/json_scanner.h"

namespace util {

using scanning::json;
using scanning::LeftToParser;
using scanning::Scanner;

std::optional<json> scanJsonFiltered(std::string_view text, int maxDepth,
                                     const ListFilter& filter) {
  try {
    return Scanner(text, maxDepth, filter).document();
  } catch (const LeftToParser&) {
    return std::nullopt;
  }
}

std::optional<json> scanJson(std::string_view text, int maxDepth) {
  static const ListFilter kNoFilter;
  try {
    return Scanner(text, maxDepth, kNoFilter).wholeDocument();
  } catch (const LeftToParser&) {
    return std::nullopt;
  }
}

namespace {
const ListFilter kNoFilter;
}  // namespace

WireReencoder::WireReencoder(int maxDepth)
    : scanner_(
          std::make_unique<Scanner>(std::string_view(), maxDepth, kNoFilter)) {}

WireReencoder::~WireReencoder() = default;

bool WireReencoder::append(std::string_view text, std::string& out) {
  const std::size_t size = out.size();
  try {
    // Starts at depth 0, with the text marked as final.
    scanner_->reset(text, 0, true);
    scanner_->wireDocument(out);
    return true;
  } catch (const LeftToParser&) {
    // Drops whatever the scanner wrote before it gave up, so out is as it was.
    out.resize(size);
    return false;
  }
}

bool appendWireJson(std::string_view text, int maxDepth, std::string& out) {
  return WireReencoder(maxDepth).append(text, out);
}

}  // namespace util
