/*
 * Walks the event stream of a YAML text and records the path and 1-based line and column of each
 * scalar mapping key in its first document. KeyWalk keeps a stack of open collections whose keys
 * and list indexes make up a key's path. Each finished node flips the top mapping between key and
 * value, or counts one more list item.
 */
#include "util/yaml_key_places.h"

#include <libfyaml.h>

#include <new>

#include "util/yaml_events.h"

namespace util {

namespace {

// A collection being read: a mapping waits for a key or a value, a list
// counts its items.
struct OpenCollection {
  bool mapping = false;
  bool awaitingKey = true;
  std::string key;
  std::size_t index = 0;
};

class KeyWalk {
 public:
  void onEvent(fy_event* event) {
    switch (event->type) {
      case FYET_MAPPING_START:
      case FYET_SEQUENCE_START:
        // A collection used as a key has no text, so clearing the key leaves an empty step in the
        // paths of the keys inside it.
        if (takingKey()) open_.back().key.clear();  // a complex key
        open_.emplace_back();
        open_.back().mapping = event->type == FYET_MAPPING_START;
        break;
      case FYET_MAPPING_END:
      case FYET_SEQUENCE_END:
        // Popped before nodeDone, so the closed collection counts as one node of its parent: in a:
        // [1, 2] the list's end makes the mapping await a key again.
        if (!open_.empty()) open_.pop_back();
        nodeDone();
        break;
      case FYET_SCALAR:
        if (takingKey()) noteKey(event);
        nodeDone();
        break;
      case FYET_ALIAS:
        if (takingKey()) open_.back().key.clear();
        nodeDone();
        break;
      case FYET_DOCUMENT_END:
        done_ = true;
        break;
      default:
        break;
    }
  }

  bool done() const { return done_; }
  std::vector<KeyPlace> take() { return std::move(places_); }

 private:
  bool takingKey() const {
    return !open_.empty() && open_.back().mapping && open_.back().awaitingKey;
  }

  void nodeDone() {
    if (open_.empty()) return;
    OpenCollection& top = open_.back();
    if (top.mapping) {
      top.awaitingKey = !top.awaitingKey;
    } else {
      ++top.index;
    }
  }

  void noteKey(fy_event* event) {
    std::size_t length = 0;
    fy_token* token = event->scalar.value;
    const char* text = token ? fy_token_get_text(token, &length) : nullptr;
    open_.back().key = text ? std::string(text, length) : std::string();
    const fy_mark* mark = token ? fy_token_start_mark(token) : nullptr;
    if (!mark || mark->line < 0) return;
    KeyPlace place;
    // For a: [x, {b: 1}], the key b gets the path a, 1, b: the mapping's key, then the list's
    // count so far, then b itself.
    for (const OpenCollection& c : open_) {
      place.path.push_back(c.mapping ? c.key : std::to_string(c.index));
    }
    place.line = mark->line + 1;
    place.column = mark->column + 1;
    places_.push_back(std::move(place));
  }

  std::vector<OpenCollection> open_;
  std::vector<KeyPlace> places_;
  bool done_ = false;
};

}  // namespace

std::vector<KeyPlace> yamlKeyPlaces(std::string_view text) {
  // The parser would take a NUL for the end of the text.
  if (text.find('\0') != std::string_view::npos) return {};
  KeyWalk walk;
  // The result of readYamlEvents is ignored, so a text that stops being YAML keeps the keys read
  // before that point.
  try {
    readYamlEvents(text, nullptr, [&walk](fy_event* event) {
      walk.onEvent(event);
      return !walk.done();
    });
  } catch (const std::bad_alloc&) {
    return {};
  }
  return walk.take();
}

std::optional<KeyPlace> findKeyPlace(const std::vector<KeyPlace>& places,
                                     const std::vector<std::string>& path) {
  // Linear search; for a duplicate key, the first place written is returned.
  for (const KeyPlace& place : places) {
    if (place.path == path) return place;
  }
  return std::nullopt;
}

}  // namespace util
