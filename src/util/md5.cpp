/*
 * Computes an MD5 digest over data that arrives in pieces. reset sets the four state words and
 * zeroes the byte count. add fills a 64-byte buffer and compresses each full block through block.
 * finish pads the data, appends its length and reads the digest out of the state. add and finish
 * both continue from the state that reset sets.
 */
#include "util/md5.h"

#include <algorithm>
#include <cstring>

namespace util {

namespace {

constexpr std::uint32_t kSines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a,
    0xa8304613, 0xfd469501, 0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be,
    0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821, 0xf61e2562, 0xc040b340,
    0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8,
    0x676f02d9, 0x8d2a4c8a, 0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c,
    0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70, 0x289b7ec6, 0xeaa127fa,
    0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92,
    0xffeff47d, 0x85845dd1, 0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1,
    0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

constexpr int kShifts[64] = {7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 7,
                             12, 17, 22, 5,  9,  14, 20, 5,  9,  14, 20, 5,  9,
                             14, 20, 5,  9,  14, 20, 4,  11, 16, 23, 4,  11, 16,
                             23, 4,  11, 16, 23, 4,  11, 16, 23, 6,  10, 15, 21,
                             6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21};

// n comes only from kShifts and lies between 4 and 23, so neither shift reaches 32.
std::uint32_t rotateLeft(std::uint32_t x, int n) {
  return (x << n) | (x >> (32 - n));
}

}  // namespace

void Md5::reset() {
  state_[0] = 0x67452301;
  state_[1] = 0xefcdab89;
  state_[2] = 0x98badcfe;
  state_[3] = 0x10325476;
  length_ = 0;
}

// Reads the block as 16 little-endian words, so bytes 01 02 03 04 give 0x04030201.
void Md5::block(const unsigned char* data) {
  std::uint32_t m[16];
  for (int i = 0; i < 16; ++i) {
    m[i] = static_cast<std::uint32_t>(data[i * 4]) |
           static_cast<std::uint32_t>(data[i * 4 + 1]) << 8 |
           static_cast<std::uint32_t>(data[i * 4 + 2]) << 16 |
           static_cast<std::uint32_t>(data[i * 4 + 3]) << 24;
  }
  std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
  for (int i = 0; i < 64; ++i) {
    std::uint32_t f;
    int g;
    // There are four groups of sixteen rounds, each with its own function f and word order g; for
    // example, round 17 uses word (5*17+1)%16 = 6.
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (d & b) | (~d & c);
      g = (5 * i + 1) % 16;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) % 16;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) % 16;
    }
    std::uint32_t next = d;
    d = c;
    c = b;
    b += rotateLeft(a + f + kSines[i] + m[g], kShifts[i]);
    a = next;
  }
  // Adding, rather than replacing, ties each block's result to every block before it.
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
}

void Md5::add(std::string_view data) {
  auto bytes = reinterpret_cast<const unsigned char*>(data.data());
  std::size_t size = data.size();
  // These are bytes left over from earlier calls. With 60 held, adding 10 takes 4 to fill and
  // compress the buffer, then keeps the other 6 at its start.
  std::size_t held = length_ % 64;
  length_ += size;
  if (held > 0) {
    std::size_t take = std::min<std::size_t>(64 - held, size);
    std::memcpy(buffer_ + held, bytes, take);
    bytes += take;
    size -= take;
    if (held + take < 64) return;
    block(buffer_);
  }
  for (; size >= 64; bytes += 64, size -= 64) block(bytes);
  std::memcpy(buffer_, bytes, size);
}

std::array<unsigned char, 16> Md5::finish() {
  // Taken before padding, because the adds below grow length_.
  std::uint64_t bits = length_ * 8;
  unsigned char padding[72] = {0x80};
  std::size_t held = length_ % 64;
  // Pads to 56 bytes past a block boundary so that the 8-byte length ends a block. With 10 held it
  // pads 46; with 56 held it pads 64, because zero would leave no room for the 0x80 byte.
  std::size_t pad = held < 56 ? 56 - held : 120 - held;
  add(std::string_view(reinterpret_cast<const char*>(padding), pad));
  unsigned char tail[8];
  for (int i = 0; i < 8; ++i)
    tail[i] = static_cast<unsigned char>(bits >> (8 * i));
  add(std::string_view(reinterpret_cast<const char*>(tail), 8));
  std::array<unsigned char, 16> out{};
  // Each state word goes out low byte first.
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      out[i * 4 + j] = static_cast<unsigned char>(state_[i] >> (8 * j));
    }
  }
  return out;
}

}  // namespace util
