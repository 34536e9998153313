// A list reply read piece by piece as it arrives.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string_view>

#include "util/json_filter.h"

namespace util {

// A list reply read as it arrives, for a reader that takes the elements one
// by one (ListFilter::onTexts or onElement): each element is handed over
// once it is complete and the text before it is let go, so the reply is
// never held whole. It accepts and refuses what parseJsonFiltered does,
// with the same exceptions, and makes the same document; what it hands over
// lives until the receiver returns.
class StreamedListScan {
 public:
  StreamedListScan(int maxDepth, const ListFilter& filter);
  ~StreamedListScan();
  StreamedListScan(const StreamedListScan&) = delete;
  StreamedListScan& operator=(const StreamedListScan&) = delete;

  // The next piece of the text.
  void feed(std::string_view piece);
  // The text has ended: the document, or the exception.
  nlohmann::json finish();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace util
