// List replies decoded keeping only the members a listing reads.
//
// Input: a reply body. It must be accepted and refused exactly as the whole
// decode does (same kind of error, same text); when accepted, every listed
// member an element has must come through unchanged, and handing elements
// over one by one, or only their member texts, must give what keeping them
// gives, and so must reading it in pieces as it arrives; re-encoded from
// its text (the whole or an element's), a value must be written as the
// wire writer writes it decoded.
#include <algorithm>
#include <optional>

#include "fuzz_support.h"
#include "util/json_filter.h"
#include "util/json_list_stream.h"
#include "util/json_parse.h"
#include "util/json_scan.h"
#include "util/json_text.h"

namespace {

using nlohmann::json;

constexpr int kDepth = 512;

const util::ListFilter& filter() {
  static const util::ListFilter f = [] {
    util::ListFilter made;
    made.listKey = "resources";
    made.members = {"metadata.guid", "entity.status", "entity.a.b", "x"};
    return made;
  }();
  return f;
}

// The outcome of one decode: the document, or the error's kind and text.
struct Outcome {
  std::optional<json> doc;
  std::string error;
};

template <typename Decode>
Outcome decode(Decode&& run) {
  Outcome out;
  try {
    out.doc = run();
  } catch (const util::TooDeep& e) {
    out.error = std::string("too deep: ") + e.what();
  } catch (const json::exception& e) {
    out.error = std::string("invalid: ") + e.what();
  }
  return out;
}

// The value at a dotted path through objects, if there is one.
const json* at(const json& value, std::string_view path) {
  const json* node = &value;
  while (true) {
    auto dot = path.find('.');
    std::string key(path.substr(0, dot));
    if (!node->is_object()) return nullptr;
    auto it = node->find(key);
    if (it == node->end()) return nullptr;
    node = &*it;
    if (dot == std::string_view::npos) return node;
    path.remove_prefix(dot + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string_view text = fuzzing::asText(data, size);
  Outcome whole = decode([&] { return util::parseJsonCapped(text, kDepth); });
  Outcome kept =
      decode([&] { return util::parseJsonFiltered(text, kDepth, filter()); });
  fuzzing::expect(whole.error == kept.error, "accepted or refused differently",
                  whole.error + " | " + kept.error);
  if (!whole.doc) return 0;

  const json* all =
      whole.doc->is_object() ? at(*whole.doc, "resources") : nullptr;
  const json* some =
      kept.doc->is_object() ? at(*kept.doc, "resources") : nullptr;
  if (all && all->is_array()) {
    fuzzing::expect(some && some->is_array() && some->size() == all->size(),
                    "the list lost or gained elements", kept.doc->dump());
    for (std::size_t i = 0; i < all->size(); ++i) {
      for (const auto& path : filter().members) {
        const json* full = at((*all)[i], path);
        if (!full) continue;
        const json* part = at((*some)[i], path);
        fuzzing::expect(part && *part == *full, "a listed member changed",
                        path);
      }
    }
  }

  // One by one: the elements after the last start of the list.
  util::ListFilter handOver = filter();
  std::vector<json> elements;
  std::vector<std::string_view> elementTexts;
  handOver.onListStart = [&] {
    elements.clear();
    elementTexts.clear();
  };
  handOver.onElementText = [&](std::string_view element) {
    elementTexts.push_back(element);
  };
  handOver.onElement = [&](json&& element) {
    elements.push_back(std::move(element));
  };
  Outcome streamed =
      decode([&] { return util::parseJsonFiltered(text, kDepth, handOver); });
  fuzzing::expect(streamed.error.empty(),
                  "handing over refused what keeping accepted", streamed.error);
  if (some && some->is_array()) {
    fuzzing::expect(json(elements) == *some,
                    "handed-over elements differ from kept ones");
  }

  // Re-encoded from the text, the whole reply and each element's own text
  // make what the wire writer makes of them decoded.
  std::string wire;
  if (util::appendWireJson(text, kDepth, wire)) {
    fuzzing::expect(wire == util::writeJson(*whole.doc),
                    "re-encoded text differs from the written document", wire);
  }
  if (all && all->is_array() && !elementTexts.empty()) {
    fuzzing::expect(elementTexts.size() == all->size(),
                    "element texts for another number of elements");
    for (std::size_t i = 0; i < elementTexts.size() && i < all->size(); ++i) {
      std::string element;
      fuzzing::expect(util::appendWireJson(elementTexts[i], kDepth, element) &&
                          element == util::writeJson((*all)[i]),
                      "an element's text re-encodes differently", element);
    }
  }

  // As texts: those the handed-over elements hold, element by element.
  util::ListFilter asTexts = filter();
  std::vector<std::vector<std::optional<std::string>>> texts;
  asTexts.onListStart = [&] { texts.clear(); };
  asTexts.onTexts = [&](const util::MemberTexts& handed) {
    texts.emplace_back(handed.begin(), handed.end());
  };
  Outcome read =
      decode([&] { return util::parseJsonFiltered(text, kDepth, asTexts); });
  fuzzing::expect(read.error.empty(),
                  "handing texts over refused what keeping accepted",
                  read.error);
  fuzzing::expect(texts.size() == elements.size(),
                  "texts handed over for another number of elements");
  for (std::size_t i = 0; i < texts.size() && i < elements.size(); ++i) {
    const util::MemberTexts built =
        util::memberTextsOf(elements[i], filter().members);
    fuzzing::expect(std::equal(texts[i].begin(), texts[i].end(), built.begin(),
                               built.end()),
                    "handed-over texts differ from the element's");
  }

  // Read as it arrives, in pieces: the same outcome, document and texts.
  util::ListFilter inPieces = filter();
  std::vector<std::vector<std::optional<std::string>>> piecewise;
  inPieces.onListStart = [&] { piecewise.clear(); };
  inPieces.onTexts = [&](const util::MemberTexts& handed) {
    piecewise.emplace_back(handed.begin(), handed.end());
  };
  Outcome streamedInPieces = decode([&] {
    util::StreamedListScan scan(kDepth, inPieces);
    const std::size_t piece = 1 + size % 17;
    for (std::size_t at = 0; at < text.size(); at += piece) {
      scan.feed(text.substr(at, piece));
    }
    return scan.finish();
  });
  fuzzing::expect(
      streamedInPieces.error.substr(0, 4) == whole.error.substr(0, 4),
      "read in pieces, accepted or refused differently",
      whole.error + " | " + streamedInPieces.error);
  if (streamedInPieces.doc && streamed.doc) {
    // (the list left empty, its elements handed over)
    fuzzing::expect(*streamedInPieces.doc == *streamed.doc,
                    "read in pieces, another document");
    fuzzing::expect(piecewise == texts, "read in pieces, other texts");
  }
  return 0;
}
