// Downloads cut mid-body, taken up by the read retries: what each attempt
// asks for and what the receiver ends with.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_platform.h"
#include "service/body_resumption.h"
#include "service/read_retries.h"
#include "util/base64.h"
#include "util/md5.h"

namespace {

using testing_support::FakeHttp;
using testing_support::TestContext;

// 20 bytes, so every cut position below indexes into it.
const std::string kBody = "0123456789abcdefghij";  // 20 bytes
// A strong ETag, quoted; the resumed requests use it as their If-Range validator.
const std::string kEtag = "\"v1\"";

// Headers of a complete 200 reply; the length is carried as text.
transport::ReplyHeaders whole(const std::string& etag = kEtag,
                              std::size_t length = kBody.size()) {
  transport::ReplyHeaders h;
  h.etag = etag;
  h.contentLength = std::to_string(length);
  return h;
}

// The first `upTo` bytes of a whole reply, then the connection drops.
FakeHttp::Reply cutWhole(std::size_t upTo,
                         transport::ReplyHeaders headers = whole(),
                         const std::string& body = kBody) {
  // The reply body stays empty because the text goes out through parts.
  FakeHttp::Reply r{200, ""};
  r.parts = {body.substr(0, upTo)};
  r.dropsAfterParts = true;
  r.headers = std::move(headers);
  return r;
}

// The range [from, upTo) of kBody as a 206; cut when upTo is short of the
// end.
FakeHttp::Reply part(std::size_t from, std::size_t upTo,
                     const std::string& etag = kEtag) {
  FakeHttp::Reply r{206, ""};
  r.parts = {kBody.substr(from, upTo - from)};
  r.dropsAfterParts = upTo < kBody.size();
  r.headers.etag = etag;
  // Content-Range always names the last byte of kBody and its full length, even for a cut part:
  // part(3, 8) sends only 5 bytes but announces "bytes 3-19/20".
  r.headers.contentRange = "bytes " + std::to_string(from) + "-" +
                           std::to_string(kBody.size() - 1) + "/" +
                           std::to_string(kBody.size());
  return r;
}

// A complete 200 reply that does not drop.
FakeHttp::Reply wholeReply(const std::string& body = kBody,
                           transport::ReplyHeaders headers = whole()) {
  FakeHttp::Reply r{200, body};
  r.headers = std::move(headers);
  return r;
}

// Runs one download through RetryingHttp over the fake server. The last constructor argument is a
// function fixed at 0.5; with it the debug test sees waits of 0.5 s and then 1.0 s.
struct Download : TestContext {
  service::RetryingHttp retrying{http, ui, env, clock, [] { return 0.5; }};
  std::string received;
  int restarts = 0;
  // When false, restartBody is left unset, so the receiver cannot start over.
  bool restartable = true;
  // The downDone value of each progress call, in order.
  std::vector<unsigned long long> shown;

  // The body received, or the failure's text.
  std::string run() {
    transport::HttpRequest request;
    request.url = "https://ml.test/v3/ml_assets/models/m/content";
    request.resumable = true;
    if (restartable) {
      // Counts restarts and drops what was received; returning true tells the resumption that the
      // receiver can start over.
      request.restartBody = [this] {
        ++restarts;
        received.clear();
        return true;
      };
    }
    try {
      auto reply = retrying.send(
          request,
          [this](long status, std::string_view chunk) {
            // Resumed 206 parts still reach the receiver as status 200.
            EXPECT_EQ(status, 200);
            received.append(chunk);
            // Returning false here would fail the transfer without a retry, as the last receiver
            // test shows.
            return true;
          },
          [this](const transport::Progress& p) {
            shown.push_back(p.downDone);
          });
      EXPECT_EQ(reply.status, 200);
      return received;
    } catch (const transport::TransportError& e) {
      // Failures surface as TransportError; the reason follows "failed: " so cases can compare
      // text.
      return std::string("failed: ") + e.cause().reason;
    }
  }
  // Returns "" when the request has no such header, which lets tests assert that Range was not
  // sent.
  std::string header(std::size_t request, const std::string& name) const {
    for (const auto& [key, value] : http.requests.at(request).headers) {
      if (key == name) return value;
    }
    return "";
  }
};

// An empty attempts field leaves the default attempt limit. That limit is three: "three cuts,
// three attempts" fails after its three cut replies, while "cut three times" needs "4" to get its
// fourth request. A 503 counts as an attempt and the range still starts at byte 7. A 404 ends the
// transfer even with attempts left. Each case with one restart gets the whole content again,
// either sent unasked or asked for because no usable validator matched.
TEST(BodyResumption, CutPoints) {
  struct Case {
    const char* name;
    const char* attempts;
    std::vector<FakeHttp::Reply> replies;
    std::string expected;  // the body, or "failed: ..."
    int restarts;
  } cases[] = {
      {"cut once, resumed", "", {cutWhole(7), part(7, 20)}, kBody, 0},
      {"cut three times",
       "4",
       {cutWhole(3), part(3, 8), part(8, 15), part(15, 20)},
       kBody,
       0},
      {"cut at the first byte", "", {cutWhole(1), part(1, 20)}, kBody, 0},
      {"cut before the last byte", "", {cutWhole(19), part(19, 20)}, kBody, 0},
      {"three cuts, three attempts",
       "",
       {cutWhole(3), part(3, 8), part(8, 15)},
       "failed: ",
       0},
      {"a busy server, then the rest",
       "",
       {cutWhole(7), FakeHttp::Reply{503, "busy"}, part(7, 20)},
       kBody,
       0},
      {"the content is gone", "4", {cutWhole(7), {404, "gone"}}, "failed: ", 0},
      {"no range support: the whole again",
       "",
       {cutWhole(7), wholeReply()},
       kBody,
       1},
      {"changed validator: the new content",
       "",
       {cutWhole(7), wholeReply("NEW CONTENT", whole("\"v2\"", 11))},
       "NEW CONTENT",
       1},
      {"no validator: asked whole",
       "",
       {cutWhole(7, whole("")), wholeReply(kBody, whole(""))},
       kBody,
       1},
      {"a weak ETag is no validator",
       "",
       {cutWhole(7, whole("W/\"v1\"")), wholeReply()},
       kBody,
       1},
      {"a part that starts elsewhere: asked whole",
       "",
       {cutWhole(7), part(5, 20), wholeReply()},
       kBody,
       1},
      {"a part of other content: asked whole",
       "",
       {cutWhole(7), part(7, 20, "\"v2\""), wholeReply()},
       kBody,
       1},
  };
  // Every case also checks that each scripted reply was used and that no request was sent beyond
  // them.
  for (auto& c : cases) {
    Download t;
    if (*c.attempts) t.env.set("ML_MAX_ATTEMPTS", c.attempts);
    for (auto& r : c.replies) t.http.replies.push_back(r);
    std::string got = t.run();
    if (c.expected == "failed: ") {
      // Only the prefix is compared, because the failure reason differs from case to case.
      EXPECT_EQ(got.rfind("failed: ", 0), 0u) << c.name;
    } else {
      EXPECT_EQ(got, c.expected) << c.name;
    }
    EXPECT_EQ(t.restarts, c.restarts) << c.name;
    EXPECT_EQ(t.http.requests.size(), c.replies.size()) << c.name;
    EXPECT_TRUE(t.http.replies.empty()) << c.name;
  }
}

// The first request has no Range header. The second starts at byte 7, the byte reached. A strong
// ETag becomes If-Range; with only a weak ETag, Last-Modified is used instead.
TEST(BodyResumption, TheRangeStartsAtTheByteReachedWithTheValidator) {
  struct Case {
    transport::ReplyHeaders first;
    std::string ifRange;
  } cases[] = {
      {whole(), kEtag},
      {[] {
         auto h = whole("W/\"weak\"");
         h.lastModified = "Tue, 15 Dec 2026 10:00:00 GMT";
         return h;
       }(),
       "Tue, 15 Dec 2026 10:00:00 GMT"},
  };
  for (auto& c : cases) {
    Download t;
    t.http.replies.push_back(cutWhole(7, c.first));
    // The resumed part carries no ETag and is still taken.
    auto rest = part(7, 20, "");
    t.http.replies.push_back(rest);
    EXPECT_EQ(t.run(), kBody);
    EXPECT_EQ(t.header(0, "Range"), "");
    EXPECT_EQ(t.header(1, "Range"), "bytes=7-");
    EXPECT_EQ(t.header(1, "If-Range"), c.ifRange);
  }
}

// Without restartBody, a whole reply to a range request cannot be merged, so the transfer fails
// with this text and no third request is made.
TEST(BodyResumption, AReceiverThatCannotStartOverFailsClearly) {
  Download t;
  t.restartable = false;
  t.http.replies.push_back(cutWhole(7));
  t.http.replies.push_back(wholeReply());
  EXPECT_EQ(t.run(),
            "failed: the download could not be completed: the server sent "
            "the whole content again, and what was received cannot be taken "
            "back");
  EXPECT_EQ(t.http.requests.size(), 2u);
}

TEST(BodyResumption, ServersThatRefuseRangesAreAskedWhole) {
  Download t;
  auto first = whole();
  // "none" makes the retry ask for the whole content, with no Range header.
  first.acceptRanges = "none";
  t.http.replies.push_back(cutWhole(7, first));
  t.http.replies.push_back(wholeReply());
  EXPECT_EQ(t.run(), kBody);
  EXPECT_EQ(t.header(1, "Range"), "");
}

TEST(BodyResumption, LengthAndDigestAreChecked) {
  // Content-MD5 carries the raw digest in Base64, so the lambda encodes the 16 bytes rather than
  // hex.
  auto md5 = [](const std::string& text) {
    util::Md5 digest;
    digest.add(text);
    auto bytes = digest.finish();
    return util::encodeBase64(std::string_view(
        reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  };
  auto withMd5 = [](std::string digest) {
    auto h = whole();
    h.contentMd5 = std::move(digest);
    return h;
  };
  {
    // The digest of the whole reply holds across the parts.
    Download t;
    // The digest is checked over the 7 cut bytes and the 13 resumed bytes together.
    t.http.replies.push_back(cutWhole(7, withMd5(md5(kBody))));
    t.http.replies.push_back(part(7, 20));
    EXPECT_EQ(t.run(), kBody);
  }
  {
    // A body that does not match is asked for again, whole.
    Download t;
    // A mismatch leads to one restart and a third request, answered whole with the right digest.
    t.http.replies.push_back(cutWhole(7, withMd5(md5("other"))));
    t.http.replies.push_back(part(7, 20));
    t.http.replies.push_back(wholeReply(kBody, withMd5(md5(kBody))));
    EXPECT_EQ(t.run(), kBody);
    EXPECT_EQ(t.restarts, 1);
  }
  {
    // Never right: a clear failure after the last attempt.
    Download t;
    // Every request gets the same wrong digest, so all three default attempts are used before the
    // failure.
    t.http.handler = [&](const transport::HttpRequest&) {
      return wholeReply(kBody, withMd5(md5("other")));
    };
    EXPECT_EQ(t.run(),
              "failed: the download could not be completed: the content "
              "received does not match its Content-MD5");
    EXPECT_EQ(t.http.requests.size(), 3u);
  }
  {
    // A part whose range says another whole length.
    Download t;
    t.http.replies.push_back(cutWhole(7));
    auto longer = part(7, 20);
    // The part states a whole length of 21 instead of 20, so the content is asked for whole.
    longer.headers.contentRange = "bytes 7-19/21";
    t.http.replies.push_back(longer);
    t.http.replies.push_back(wholeReply());
    EXPECT_EQ(t.run(), kBody);
    EXPECT_EQ(t.restarts, 1);
  }
}

// Drives BodyResumption directly with no server. After 7 of 20 bytes, progress shows (7, 20). Once
// the range is asked for and before its headers arrive, (0, 0) shows as (7, 0). After the 206
// headers, (5, 13) shows as (12, 20), because the 7 bytes already held are added to both numbers.
TEST(BodyResumption, ProgressGoesOnFromTheByteReached) {
  transport::HttpRequest request;
  request.resumable = true;
  std::vector<std::pair<unsigned long long, unsigned long long>> seen;
  transport::BodySink sink = [](long, std::string_view) { return true; };
  transport::ProgressFn progress = [&](const transport::Progress& p) {
    seen.emplace_back(p.downDone, p.downTotal);
  };
  // The last argument takes a string and is ignored here.
  service::BodyResumption resumption(request, sink, progress,
                                     [](const std::string&) {});
  auto first = resumption.nextRequest();
  first.onHeaders(200, whole());
  resumption.take(200, kBody.substr(0, 7));
  resumption.show({7, 20, 0, 0});
  // The connection drops; the rest is asked for.
  auto second = resumption.nextRequest();
  resumption.show({0, 0, 0, 0});
  second.onHeaders(206, part(7, 20).headers);
  resumption.show({5, 13, 0, 0});
  using Seen = std::vector<std::pair<unsigned long long, unsigned long long>>;
  EXPECT_EQ(seen, (Seen{{7, 20}, {7, 0}, {12, 20}}));
}

// Each resumption logs the byte it starts from, the attempt and the wait, which doubles from 0.5 s
// to 1.0 s. The whole reply to the second range logs a restart from byte 0, with no attempt count.
TEST(BodyResumption, DebugShowsEachResumption) {
  Download t;
  t.env.set("DEBUG", "1");
  t.env.set("ML_MAX_ATTEMPTS", "4");
  t.http.replies.push_back(cutWhole(7));
  t.http.replies.push_back(part(7, 12));
  t.http.replies.push_back(wholeReply());
  EXPECT_EQ(t.run(), kBody);
  EXPECT_EQ(t.err.str(),
            "Resuming GET https://ml.test/v3/ml_assets/models/m/content from "
            "byte 7 after a connection failure (connection reset) (attempt 2 "
            "of 4, waiting 0.5 s)\n"
            "Resuming GET https://ml.test/v3/ml_assets/models/m/content from "
            "byte 12 after a connection failure (connection reset) (attempt "
            "3 of 4, waiting 1.0 s)\n"
            "Restarting GET https://ml.test/v3/ml_assets/models/m/content "
            "from byte 0: the server answered the range with the whole "
            "content\n");
}

TEST(BodyResumption, AReceiverThatFailedIsNotResumed) {
  Download t;
  t.http.replies.push_back(cutWhole(7));
  transport::HttpRequest request;
  request.resumable = true;
  request.restartBody = [] { return true; };
  // The receiver refuses the first chunk, so the error is thrown after a single request, with no
  // resumption.
  EXPECT_THROW(t.retrying.send(
                   request, [](long, std::string_view) { return false; }, {}),
               transport::TransportError);
  EXPECT_EQ(t.http.requests.size(), 1u);
}

TEST(Md5, KnownDigests) {
  // The digest is fed in pieces of the given step, and bytes are written high nibble first.
  auto hex = [](const std::string& text, std::size_t step) {
    util::Md5 digest;
    for (std::size_t i = 0; i < text.size(); i += step) {
      digest.add(std::string_view(text).substr(i, step));
    }
    std::string out;
    for (unsigned char b : digest.finish()) {
      out += "0123456789abcdef"[b >> 4];
      out += "0123456789abcdef"[b & 15];
    }
    return out;
  };
  // Steps of 1, 7, 64 and 1000 bytes must give the same digests, so splitting the input across add
  // calls cannot change the result.
  for (std::size_t step : {1u, 7u, 64u, 1000u}) {
    EXPECT_EQ(hex("", step), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(hex("abc", step), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(hex("12345678901234567890123456789012345678901234567890123456"
                  "789012345678901234567890",
                  step),
              "57edf4a22be3c955ac49da2e2107b67a");
  }
  // A million bytes in 4096-byte pieces run through many internal blocks.
  EXPECT_EQ(hex(std::string(1000000, 'a'), 4096),
            "7707d6ae4e027c70eea2a935c2296f21");
}

}  // namespace
