#include "util/json_filter.h"

#include <utility>

#include "util/json_kept_paths.h"
#include "util/json_parse.h"
#include "util/json_scan.h"

namespace util {

namespace {

using json = nlohmann::json;

// How much of a value is built.
enum class Keep {
  Whole,    // all of it
  Members,  // of an object, the members below a node of the path tree; of a
            // list, nothing inside
  Skip,     // nothing: the parser only checks it
  Top,      // the top-level object: the list member is a List, others Whole
  List,     // the list: each element is filtered by the whole path tree
};

// A DOM builder for nlohmann's SAX parser that drops what is not kept and
// counts open containers (kept or not) against the cap.
class FilteringBuilder {
 public:
  FilteringBuilder(json& result, int maxDepth, const ListFilter& filter)
      : result_(result),
        maxDepth_(maxDepth),
        filter_(filter),
        paths_(filter.members) {}

  bool null() { return scalar(nullptr); }
  bool boolean(bool value) { return scalar(value); }
  bool number_integer(json::number_integer_t value) { return scalar(value); }
  bool number_unsigned(json::number_unsigned_t value) { return scalar(value); }
  bool number_float(json::number_float_t value, const std::string&) {
    return scalar(value);
  }
  bool string(std::string& value) { return scalar(value); }
  bool binary(json::binary_t& value) { return scalar(std::move(value)); }

  bool key(std::string& key) {
    const Frame& frame = stack_.back();
    pending_ = Slot{};
    if (frame.keep == Keep::Skip) return true;
    if (frame.keep == Keep::Members) {
      int member = paths_.child(frame.members, key);
      if (member < 0) return true;
      pending_ = {&(*frame.node)[key],
                  paths_.whole(member) ? Keep::Whole : Keep::Members, member};
      return true;
    }
    bool list = frame.keep == Keep::Top && key == filter_.listKey;
    pending_ = {&(*frame.node)[key], list ? Keep::List : Keep::Whole,
                KeptPaths::kRoot};
    return true;
  }

  bool start_object(std::size_t) { return open(json::value_t::object); }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(json::value_t::array); }
  bool end_array() { return close(); }

  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& error) {
    throw error;
  }

 private:
  // Where the next value goes (nullptr: dropped) and how much of it.
  struct Slot {
    json* value = nullptr;
    Keep keep = Keep::Skip;
    int members = KeptPaths::kRoot;
  };
  struct Frame {
    json* node;  // nullptr when skipped
    Keep keep;
    int members;
    bool array;
  };

  Slot next() {
    if (stack_.empty()) return {&result_, Keep::Top, KeptPaths::kRoot};
    Frame& frame = stack_.back();
    if (!frame.array) return std::exchange(pending_, Slot{});
    if (frame.keep == Keep::Whole) {
      return {&frame.node->emplace_back(), Keep::Whole, KeptPaths::kRoot};
    }
    if (frame.keep == Keep::List) {
      json* element = filter_.onElement ? &(element_ = json())
                                        : &frame.node->emplace_back();
      return {element, Keep::Members, KeptPaths::kRoot};
    }
    return {};
  }

  template <class Value>
  bool scalar(Value&& value) {
    Slot slot = next();
    if (slot.value) {
      *slot.value = json(std::forward<Value>(value));
      handOver();
    }
    return true;
  }

  bool open(json::value_t type) {
    // Every open container, kept or not, has its frame on the stack.
    if (stack_.size() >= static_cast<std::size_t>(maxDepth_)) throw TooDeep();
    Slot slot = next();
    bool array = type == json::value_t::array;
    Keep keep = slot.value ? slot.keep : Keep::Skip;
    if (slot.value) *slot.value = json(type);
    if (keep == Keep::Top && array) keep = Keep::Whole;
    if (keep == Keep::List && !array) keep = Keep::Whole;
    if (keep == Keep::List && filter_.onListStart) filter_.onListStart();
    stack_.push_back({slot.value, keep, slot.members, array});
    return true;
  }

  bool close() {
    stack_.pop_back();
    handOver();
    return true;
  }

  // Passes an element of the list on once it is complete, when asked to.
  void handOver() {
    if (stack_.empty() || stack_.back().keep != Keep::List) return;
    if (filter_.onElement) filter_.onElement(std::move(element_));
  }

  json& result_;
  int maxDepth_;
  const ListFilter& filter_;
  KeptPaths paths_;
  std::vector<Frame> stack_;
  Slot pending_;
  json element_;  // the element being built when elements are handed over
};

// The filter that builds each element and hands its texts over, for the
// readers that cannot take them from the text itself.
ListFilter textsThroughElements(const ListFilter& filter) {
  ListFilter built = filter;
  built.onTexts = nullptr;
  built.onElement = [&filter](json&& element) {
    filter.onTexts(memberTextsOf(element, filter.members));
  };
  return built;
}

}  // namespace

MemberTexts memberTextsOf(const json& element,
                          const std::vector<std::string>& members) {
  MemberTexts texts;
  texts.reserve(members.size());
  for (const auto& path : members) {
    const json* node = &element;
    std::string_view rest = path;
    while (node) {
      if (!node->is_object()) {
        node = nullptr;
        break;
      }
      auto dot = rest.find('.');
      auto it = node->find(rest.substr(0, dot));
      node = it == node->end() ? nullptr : &*it;
      if (dot == std::string_view::npos) break;
      rest.remove_prefix(dot + 1);
    }
    if (node && node->is_string()) {
      texts.emplace_back(node->get_ref<const std::string&>());
    } else {
      texts.emplace_back();
    }
  }
  return texts;
}

json parseJsonFiltered(std::string_view text, int maxDepth,
                       const ListFilter& filter) {
  refuseNulBytes(text);
  // Texts are read from built elements by nlohmann's path, and by the
  // scanner's when a path lies inside a member another path keeps whole.
  const ListFilter viaElements =
      filter.onTexts ? textsThroughElements(filter) : ListFilter{};
  const bool scannedTexts =
      !filter.onTexts || KeptPaths(filter.members).allEnd(filter.members);
  if (auto scanned = scanJsonFiltered(text, maxDepth,
                                      scannedTexts ? filter : viaElements)) {
    return std::move(*scanned);
  }
  // What the scanner leaves, nlohmann reads: its refusals are the ones
  // every parse of the plugin gives.
  json result;
  FilteringBuilder builder(result, maxDepth,
                           filter.onTexts ? viaElements : filter);
  json::sax_parse(text, &builder);
  return result;
}

}  // namespace util
