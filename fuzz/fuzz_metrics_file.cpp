// The stored results of a finished training run: the evaluation-metrics
// file (one JSON record per line) and the log, cut into lines as it arrives
// in chunks, with its last lines kept for "logs last".
//
// Input: one byte for the line count of "last" (which also sets the chunk
// size), then the file.
#include <algorithm>
#include <vector>

#include "fuzz_support.h"
#include "monitoring/log_lines.h"
#include "monitoring/stored_results.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size == 0) return 0;
  const std::string_view file = fuzzing::asText(data + 1, size - 1);
  fuzzing::Context fake;
  fuzzing::guarded([&] { monitoring::printMetricsFile(fake.ui, file); });

  std::vector<std::string_view> whole;
  monitoring::forEachLine(
      file, [&](std::string_view line) { whole.push_back(line); });

  const std::int64_t count = static_cast<std::int8_t>(data[0]);
  const std::int64_t last = count > 0 ? count : 1;
  const std::size_t chunk = 1 + data[0] % 17;
  std::vector<std::string> split;
  monitoring::LineTail tail(last);
  monitoring::LineSplitter splitter([&](std::string_view line) {
    split.emplace_back(line);
    tail.add(line);
  });
  for (std::size_t at = 0; at < file.size(); at += chunk)
    splitter.feed(file.substr(at, chunk));
  splitter.finish();

  fuzzing::expect(split.size() == whole.size(),
                  "chunks give another number of lines");
  for (std::size_t i = 0; i < whole.size(); ++i) {
    fuzzing::expect(split[i] == whole[i], "chunks give another line", whole[i]);
  }
  const std::size_t kept = std::min<std::size_t>(whole.size(), last);
  fuzzing::expect(tail.lines().size() == kept,
                  "the tail keeps another number of lines");
  for (std::size_t i = 0; i < kept; ++i) {
    fuzzing::expect(tail.lines()[i] == whole[whole.size() - kept + i],
                    "the tail is not the last lines");
  }
  return 0;
}
