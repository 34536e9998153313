// MD5 (RFC 1321), computed as bytes arrive: what a reply's Content-MD5 is
// checked against. Not for anything that must resist a forger.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace util {

class Md5 {
 public:
  Md5() { reset(); }

  // Starts over, as if nothing had been added.
  void reset();
  void add(std::string_view data);
  // The digest of everything added; the object must be reset to be used
  // again.
  std::array<unsigned char, 16> finish();

 private:
  void block(const unsigned char* data);

  std::uint32_t state_[4];
  std::uint64_t length_ = 0;  // bytes added
  unsigned char buffer_[64];
};

}  // namespace util
