// A download that takes up where it stopped. When the connection of a
// resumable GET breaks off after its body began, the read retries ask again
// for the rest: a Range from the byte reached, with If-Range on the reply's
// strong ETag or else its Last-Modified. A continuation is taken only when
// it is a 206 whose Content-Range starts at that byte, names the same whole
// length, and carries the same validator when it carries one. A whole 200
// starts the body over from byte 0 (the receiver's restartBody); a reply
// without a validator, or one that refuses ranges (Accept-Ranges: none), is
// asked for whole again. Once the body is complete its length is checked
// against the Content-Length of the whole reply (or the length a
// Content-Range names) and, when the whole reply had a Content-MD5, its MD5.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "transport/http.h"
#include "util/md5.h"

namespace service {

class BodyResumption {
 public:
  // `note` receives a line (without its line feed) for each restart from
  // byte 0 that the server's reply forced.
  BodyResumption(const transport::HttpRequest& request,
                 const transport::BodySink& sink,
                 const transport::ProgressFn& progress,
                 std::function<void(const std::string&)> note);
  BodyResumption(const BodyResumption&) = delete;
  BodyResumption& operator=(const BodyResumption&) = delete;

  // The request of the next attempt, whose hooks point at this object: from
  // the byte reached when the body can be resumed by a range.
  transport::HttpRequest nextRequest();
  // Takes a chunk of the attempt's reply (its status as the network gave
  // it); false aborts the attempt.
  bool take(long status, std::string_view chunk);
  // The progress of the attempt, shown as progress of the whole body.
  void show(const transport::Progress& done) const;

  // Whether a body of a whole reply began to reach the receiver.
  bool began() const { return began_; }
  // Bytes of the body the receiver holds.
  unsigned long long reached() const { return reached_; }
  // Whether another attempt can still complete the body: by a range, or
  // from byte 0 into a receiver that can start over.
  bool canContinue() const;
  // After an attempt that ended with a reply: what is wrong with the body
  // received, or nothing. Sets the reply's status to 200 for a body
  // completed by ranges.
  std::optional<std::string> check(transport::HttpResponse& reply);
  // What stopped the attempt, when it was not the network.
  const std::string& problem() const { return problem_; }

 private:
  enum class Mode { Pending, Whole, Continuing, Refused, Passed };

  void onHeaders(long status, const transport::ReplyHeaders& headers);
  void startWhole(const transport::ReplyHeaders& headers);
  bool continues(const transport::ReplyHeaders& headers) const;
  bool byRange() const;
  void refuse(std::string problem);

  const transport::HttpRequest& request_;
  const transport::BodySink& sink_;
  const transport::ProgressFn& progress_;
  std::function<void(const std::string&)> note_;

  bool began_ = false;
  unsigned long long reached_ = 0;
  std::string validator_;  // for If-Range; empty: none usable
  bool rangesRefused_ = false;
  bool stuck_ = false;      // the receiver cannot start over when it must
  bool wholeNext_ = false;  // the next attempt asks for the whole body
  std::optional<unsigned long long> total_;
  std::string md5Expected_;  // Base64, from the whole reply
  util::Md5 md5_;

  // The attempt under way.
  Mode mode_ = Mode::Pending;
  bool ranged_ = false;
  unsigned long long base_ = 0;  // bytes held when its body started
  std::string problem_;
};

}  // namespace service
