// Depth-capped JSON parsing of an object that carries one long list, keeping
// of each list element only the members a reader asks for. A listing of
// 100,000 resources then holds a few texts per resource instead of the
// whole tree of each.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace util {

// Of one list element, the text at each member path of a filter, in the
// order of its `members`: nothing where the element has no string there
// (the member is absent, of another kind, or something on its way is not an
// object). The texts live until the receiver returns.
using MemberTexts = std::vector<std::optional<std::string_view>>;

struct ListFilter {
  // The member of the top-level object that holds the list.
  std::string listKey;
  // Dotted member paths ("entity.status.state") kept of each element. A
  // path keeps whatever it ends at whole. An object on the way to the ends
  // keeps only the members named below it, and a list on the way is kept
  // empty; each element is on the way, so a scalar element is kept and a
  // list element is kept empty.
  std::vector<std::string> members;
  // When set, each element is handed over here as soon as it is complete
  // instead of being added to the list, which is left empty; `onListStart`
  // is called where the list opens. A repeated list member replaces the
  // list before it, as in any JSON object, so a second call means that the
  // elements handed over before it are void.
  std::function<void()> onListStart;
  std::function<void(nlohmann::json&&)> onElement;
  // When set instead of `onElement`, each element is handed over as its
  // member texts (see MemberTexts), without building it: the quick way for
  // a reader that wants only texts.
  std::function<void(const MemberTexts&)> onTexts;
  // When set, called after each element was handed over with its whole
  // text, a view of the text being parsed. Only the scanner knows it: the
  // elements nlohmann's parser hands over, when the scanner leaves the text
  // to it (after `onListStart` again), come without.
  std::function<void(std::string_view)> onElementText;
};

// The member texts of an element already built (see MemberTexts), views of
// its strings.
MemberTexts memberTextsOf(const nlohmann::json& element,
                          const std::vector<std::string>& members);

// Parses `text` (the whole of it: a NUL byte anywhere makes it invalid) as
// parseJsonCapped does, with the same exceptions for invalid text and for
// nesting deeper than `maxDepth`, but keeps of the elements of the list only
// the members `filter` names.
// Everything outside the list is kept whole, and only when the top-level
// value is an object does the filter apply.
nlohmann::json parseJsonFiltered(std::string_view text, int maxDepth,
                                 const ListFilter& filter);

}  // namespace util
