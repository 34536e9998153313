#include "util/json_list_stream.h"

#include <stdexcept>

#include "util/json_parse.h"
#include "util/json_scanner.h"

namespace util {

using scanning::json;
using scanning::LeftToParser;
using scanning::NeedMore;
using scanning::Scanner;

class StreamedListScan::Impl {
 public:
  Impl(int maxDepth, const ListFilter& filter)
      : maxDepth_(maxDepth), filter_(filter), scanner_({}, maxDepth, filter) {
    if (!filter.onTexts && !filter.onElement) {
      throw std::logic_error("a streamed list must hand its elements over");
    }
    // Texts at paths inside each other are read from built elements, which
    // the parse of the whole text does.
    if (filter.onTexts && !KeptPaths(filter.members).allEnd(filter.members)) {
      mode_ = Mode::Whole;
    }
  }

  void feed(std::string_view piece) {
    if (mode_ == Mode::Refused) {
      // A NUL byte anywhere makes the text invalid, however deep it is.
      if (tooDeep_ && piece.find('\0') != std::string_view::npos) {
        tooDeep_ = false;
      }
      return;
    }
    text_.append(piece);
    if (mode_ == Mode::Whole) return;
    // Read in batches, and a step cut short again only once what follows
    // it has doubled, so that a long one is not read over and over.
    if (text_.size() < std::max(kBatch, 2 * waiting_)) return;
    advance(false);
  }

  json finish() {
    if (mode_ == Mode::Scanning) advance(true);
    if (mode_ == Mode::Whole) {
      return parseJsonFiltered(text_, maxDepth_, filter_);
    }
    if (mode_ == Mode::Refused) {
      if (tooDeep_) throw TooDeep();
      throw json::parse_error::create(101, 0, "syntax error", nullptr);
    }
    return std::move(document_);
  }

 private:
  // Pieces arrive a few kilobytes at a time; each read of the text ends
  // with the step cut short at its end.
  static constexpr std::size_t kBatch = 128 * 1024;

  enum class Mode {
    Scanning,  // step by step, the text read let go
    Whole,     // the text kept whole for parseJsonFiltered at the end
    Refused,   // the text cannot be taken; the rest is only checked
  };

  void advance(bool final) {
    scanner_.reset(text_, Scanner::depthAt(step_), final);
    std::size_t committed = 0;
    try {
      scanner_.streamSteps(step_, committed, document_);
      waiting_ = 0;
    } catch (const NeedMore&) {
      waiting_ = text_.size() - committed;
    } catch (const LeftToParser&) {
      if (step_ == Scanner::Step::Open) {
        // Nothing read yet: the text goes to the parser that reads it all.
        mode_ = Mode::Whole;
        return;
      }
      // Past its start, the text is one nlohmann refuses as well.
      mode_ = Mode::Refused;
      tooDeep_ = scanner_.tooDeep() && text_.find('\0') == std::string::npos;
      std::string().swap(text_);
      return;
    }
    // What was read is let go; what is left is at most a step.
    text_.erase(0, committed);
  }

  int maxDepth_;
  const ListFilter& filter_;
  Scanner scanner_;
  Mode mode_ = Mode::Scanning;
  Scanner::Step step_ = Scanner::Step::Open;
  std::string text_;         // from the step being read on
  std::size_t waiting_ = 0;  // the length of the step cut short
  bool tooDeep_ = false;
  json document_;
};

StreamedListScan::StreamedListScan(int maxDepth, const ListFilter& filter)
    : impl_(std::make_unique<Impl>(maxDepth, filter)) {}

StreamedListScan::~StreamedListScan() = default;

void StreamedListScan::feed(std::string_view piece) { impl_->feed(piece); }

json StreamedListScan::finish() { return impl_->finish(); }

}  // namespace util
