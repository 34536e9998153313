// The quick way through a filtered parse: a scanner that reads the text in
// place, builds only the values the filter keeps and hands each list
// element over as parseJsonFiltered does, without going through nlohmann's
// lexer (which copies every string, key and number it meets).
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "util/json_filter.h"

namespace util {

// The document parseJsonFiltered makes of `text`, or nothing when the text
// is one the scanner leaves to nlohmann's parser: invalid text, nesting
// deeper than `maxDepth`, a byte-order mark. It takes exactly the texts
// nlohmann takes otherwise, so when it leaves a text after handing elements
// over, that text is refused. With `onTexts`, each member path must end at
// a node of its own (KeptPaths::end).
std::optional<nlohmann::json> scanJsonFiltered(std::string_view text,
                                               int maxDepth,
                                               const ListFilter& filter);

// The document nlohmann's parser makes of `text`, or nothing when the text
// is one the scanner leaves to it, as above.
std::optional<nlohmann::json> scanJson(std::string_view text, int maxDepth);

// Appends to `out` the wire form (writeJson) of the document nlohmann's
// parser makes of `text`: keys in byte order, the last of a repeated key,
// strings escaped again, numbers printed from their values. False, with
// `out` as it was, when the text is one the scanner leaves to nlohmann.
bool appendWireJson(std::string_view text, int maxDepth, std::string& out);

namespace scanning {
class Scanner;
}  // namespace scanning

// appendWireJson for one text after another, the buffers kept between them.
class WireReencoder {
 public:
  explicit WireReencoder(int maxDepth);
  ~WireReencoder();
  WireReencoder(const WireReencoder&) = delete;
  WireReencoder& operator=(const WireReencoder&) = delete;

  bool append(std::string_view text, std::string& out);

 private:
  std::unique_ptr<scanning::Scanner> scanner_;
};

}  // namespace util
