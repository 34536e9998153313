/*
 * Wraps the receiver of a GET's body so that read retries can finish a download that broke off.
 * Each attempt is built by nextRequest, whose header hook sorts the reply into a mode: Whole for a
 * fresh 200, Continuing for an accepted 206, Refused, or Passed for a reply that came before any
 * body began. take forwards chunks while counting and hashing them, show shifts progress by the
 * bytes already held, and check verifies the length and MD5 once the attempt ends. State kept
 * across attempts (reached_, validator_, total_, wholeNext_, stuck_) decides, through byRange and
 * canContinue, whether another attempt is made and how.
 */
#include "service/body_resumption.h"

#include <charconv>

#include "service/read_retries.h"
#include "util/base64.h"

namespace service {

namespace {

// Only spaces and tabs are stripped; text made only of them gives "".
std::string trimmed(std::string_view text) {
  auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return "";
  auto last = text.find_last_not_of(" \t");
  return std::string(text.substr(first, last - first + 1));
}

// The whole text must be decimal digits: "", "12a", "-1" and a value too large for unsigned long
// long all give nullopt.
std::optional<unsigned long long> readCount(std::string_view text) {
  unsigned long long value = 0;
  auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

// Folds only ASCII A-Z, which is enough for header keywords such as "bytes" and "none".
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) {
      return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// "bytes FIRST-LAST/LENGTH"; LENGTH is "*" when the server does not know it.
struct ContentRange {
  unsigned long long first = 0;
  unsigned long long last = 0;
  std::optional<unsigned long long> length;
};

std::optional<ContentRange> readContentRange(std::string_view text) {
  std::string value = trimmed(text);
  std::string_view rest = value;
  if (rest.size() < 6 || !equalsIgnoringCase(rest.substr(0, 6), "bytes ")) {
    return std::nullopt;
  }
  rest.remove_prefix(6);
  auto dash = rest.find('-');
  auto slash = rest.find('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos ||
      slash < dash) {
    return std::nullopt;
  }
  auto first = readCount(rest.substr(0, dash));
  auto last = readCount(rest.substr(dash + 1, slash - dash - 1));
  if (!first || !last || *last < *first) return std::nullopt;
  ContentRange range{*first, *last, std::nullopt};
  std::string_view length = rest.substr(slash + 1);
  if (length != "*") {
    range.length = readCount(length);
    if (!range.length || *range.length <= *last) return std::nullopt;
  }
  return range;
}

// Only a fully quoted tag counts, so a weak W/"..." tag is never used for If-Range.
bool isStrongEtag(std::string_view etag) {
  return etag.size() >= 2 && etag.front() == '"' && etag.back() == '"';
}

}  // namespace

BodyResumption::BodyResumption(const transport::HttpRequest& request,
                               const transport::BodySink& sink,
                               const transport::ProgressFn& progress,
                               std::function<void(const std::string&)> note)
    : request_(request),
      sink_(sink),
      progress_(progress),
      note_(std::move(note)) {}

// A range needs a body that began, at least one byte held, a validator, ranges not refused, and no
// earlier failure demanding the whole body.
bool BodyResumption::byRange() const {
  return began_ && reached_ > 0 && !validator_.empty() && !rangesRefused_ &&
         !wholeNext_;
}

// stuck_ rules out any further attempt; otherwise a range, or a receiver that can start over, is
// enough.
bool BodyResumption::canContinue() const {
  return began_ && !stuck_ && (byRange() || request_.restartBody != nullptr);
}

// Resets the state of each attempt. When held bytes are 5000 and a range is possible, the request
// carries "Range: bytes=5000-" and base_ becomes 5000.
transport::HttpRequest BodyResumption::nextRequest() {
  transport::HttpRequest next = request_;
  ranged_ = byRange();
  mode_ = Mode::Pending;
  problem_.clear();
  base_ = ranged_ ? reached_ : 0;
  if (ranged_) {
    next.headers.emplace_back("Range",
                              "bytes=" + std::to_string(reached_) + "-");
    next.headers.emplace_back("If-Range", validator_);
  }
  // The hook captures this, which is why copying is deleted: the object must outlive every request
  // it builds.
  next.onHeaders = [this](long status, const transport::ReplyHeaders& headers) {
    onHeaders(status, headers);
  };
  return next;
}

void BodyResumption::refuse(std::string problem) {
  mode_ = Mode::Refused;
  problem_ = std::move(problem);
}

// Each fresh 200 resets the count, the validator, the total and the digest, since the body is
// received again from byte 0.
void BodyResumption::startWhole(const transport::ReplyHeaders& headers) {
  began_ = true;
  reached_ = 0;
  base_ = 0;
  mode_ = Mode::Whole;
  wholeNext_ = false;
  std::string etag = trimmed(headers.etag);
  // With no strong ETag the validator is Last-Modified, possibly empty, and an empty one turns
  // ranges off.
  validator_ = isStrongEtag(etag) ? etag : trimmed(headers.lastModified);
  rangesRefused_ = equalsIgnoringCase(trimmed(headers.acceptRanges), "none");
  total_ = readCount(trimmed(headers.contentLength));
  md5Expected_ = trimmed(headers.contentMd5);
  md5_.reset();
}

// A header that is absent does not disqualify the reply; only a differing value does.
bool BodyResumption::continues(const transport::ReplyHeaders& headers) const {
  auto range = readContentRange(headers.contentRange);
  if (!range || range->first != reached_) return false;
  if (total_ && range->length && *range->length != *total_) return false;
  // A server that ignored If-Range still names the content it sent.
  std::string etag = trimmed(headers.etag);
  std::string modified = trimmed(headers.lastModified);
  if (isStrongEtag(validator_)) return etag.empty() || etag == validator_;
  return modified.empty() || modified == validator_;
}

void BodyResumption::onHeaders(long status,
                               const transport::ReplyHeaders& headers) {
  // Only the first classification of an attempt counts, whether it comes from the hook, take or
  // check.
  if (mode_ != Mode::Pending) return;
  if (status == 200) {
    if (began_) {
      // Bytes already delivered must be discarded by the receiver; without a restartBody that
      // succeeds, no attempt can repair the body.
      if (!request_.restartBody || !request_.restartBody()) {
        stuck_ = true;
        refuse(
            "the server sent the whole content again, and what was received "
            "cannot be taken back");
        return;
      }
      note_(ranged_ ? "the server answered the range with the whole content"
                    : "the content is asked for whole");
    }
    startWhole(headers);
    return;
  }
  // A 206 counts only when this attempt asked for a range; any other 206 is handled like the
  // remaining statuses below.
  if (status == 206 && ranged_) {
    if (!continues(headers)) {
      wholeNext_ = true;
      refuse("the server's partial content does not continue the download");
      return;
    }
    mode_ = Mode::Continuing;
    auto range = readContentRange(headers.contentRange);
    // Fills in the total when the whole reply carried no Content-Length.
    if (!total_ && range->length) total_ = range->length;
    return;
  }
  if (began_) {
    // A busy server is asked again; one that no longer has the content, or
    // refuses it now, is not.
    if (status == 416) {
      // 416 means the range no longer fits the content, so the next attempt asks for the whole
      // body.
      wholeNext_ = true;
    } else if (!retryableStatus(status)) {
      stuck_ = true;
    }
    refuse("the server answered " + std::to_string(status) +
           " to the resumed download");
    return;
  }
  // Before any body began, the reply goes to the receiver untouched, with its own status.
  mode_ = Mode::Passed;
}

bool BodyResumption::take(long status, std::string_view chunk) {
  // A chunk that arrives before any headers is classified with empty headers.
  if (mode_ == Mode::Pending) onHeaders(status, {});
  switch (mode_) {
    case Mode::Whole:
    case Mode::Continuing:
      if (!md5Expected_.empty()) md5_.add(chunk);
      reached_ += chunk.size();
      // The receiver sees status 200 for continued chunks too, so to it they form one body.
      if (sink_(200, chunk)) return true;
      stuck_ = true;  // the receiver failed: nothing to resume into
      return false;
    case Mode::Passed:
      return sink_(status, chunk);
    // Pending cannot remain after the classification above; Refused aborts the attempt.
    default:
      return false;
  }
}

// With base_ 5000 and an attempt at 1000 of 3000 bytes, 6000 of 8000 are shown; an unknown total
// of 0 stays 0.
void BodyResumption::show(const transport::Progress& done) const {
  if (!progress_ || mode_ == Mode::Refused) return;
  transport::Progress whole = done;
  whole.downDone += base_;
  if (whole.downTotal > 0) whole.downTotal += base_;
  progress_(whole);
}

std::optional<std::string> BodyResumption::check(
    transport::HttpResponse& reply) {
  if (mode_ == Mode::Pending) onHeaders(reply.status, reply.headers);
  if (mode_ == Mode::Passed) return std::nullopt;
  if (mode_ == Mode::Refused) return problem_;
  // Holding 900 of 1000 announced bytes is an error, and the next attempt starts over.
  if (total_ && reached_ != *total_) {
    wholeNext_ = true;
    return "received " + std::to_string(reached_) + " bytes of the " +
           std::to_string(*total_) + " announced";
  }
  if (!md5Expected_.empty()) {
    auto digest = md5_.finish();
    // The raw digest is Base64-encoded so it can be compared with the header's text form.
    std::string received = util::encodeBase64(std::string_view(
        reinterpret_cast<const char*>(digest.data()), digest.size()));
    if (received != md5Expected_) {
      wholeNext_ = true;
      return "the content received does not match its Content-MD5";
    }
  }
  // A body finished by a 206 is given to the caller as a complete 200.
  reply.status = 200;
  return std::nullopt;
}

}  // namespace service
