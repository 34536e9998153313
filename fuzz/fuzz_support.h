// What every fuzz target shares: a context over the fakes of the unit tests,
// the rule for exceptions, and small helpers to cut an input into parts.
//
// A command ends early by throwing util::Stop; that is an orderly end. Any
// other exception that leaves the code under test is a finding, even though
// the process entry would turn it into exit status 1: it means some path
// took a member of the wrong kind, or an index out of range, without the
// check the code intends to make.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "fake_platform.h"
#include "util/stop.h"

// LeakSanitizer: libfyaml 0.7.12 loses the buffer it grows to format a long
// single-quoted text with many '' escapes (fy_atom_iter_grow_chunk, a few
// KiB, once per such text). It is the library's, bounded by the input, and
// freed with the process; every other leak is still a finding. Each target
// is one source file, so this is defined once per binary.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:fy_atom_iter_grow_chunk\n";
}

namespace fuzzing {

[[noreturn]] inline void finding(const char* what, const char* detail) {
  std::fprintf(stderr, "\n==FINDING== %s: %s\n", what, detail);
  std::fflush(stderr);
  std::abort();
}

// Runs `body`; util::Stop is an orderly end, anything else aborts with the
// exception's type and text so that libFuzzer records the input.
template <typename Body>
void guarded(Body&& body) {
  try {
    body();
  } catch (const util::Stop&) {
  } catch (const std::exception& e) {
    std::string detail = std::string(typeid(e).name()) + ": " + e.what();
    finding("unexpected exception", detail.c_str());
  } catch (...) {
    finding("unexpected exception", "not derived from std::exception");
  }
}

// Fails the run when `condition` is false.
inline void expect(bool condition, const char* what,
                   std::string_view detail = {}) {
  if (!condition) finding(what, std::string(detail.substr(0, 2000)).c_str());
}

inline std::string_view asText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The parts of `text` between occurrences of `separator`.
inline std::vector<std::string_view> split(std::string_view text,
                                           std::string_view separator) {
  std::vector<std::string_view> parts;
  while (true) {
    auto at = text.find(separator);
    if (at == std::string_view::npos) {
      parts.push_back(text);
      return parts;
    }
    parts.push_back(text.substr(0, at));
    text.remove_prefix(at + separator.size());
  }
}

// One fresh context per input: captured output, a fixed environment, fakes
// for the network and the clock.
using Context = testing_support::TestContext;

}  // namespace fuzzing
