#!/bin/sh
# Builds bench/chart_redraw.cpp (g++ -O2, the charts sources and the
# terminal width code) and times the redraw of the live charts.
#
#   bench/chart_redraw.sh [points per series] [rounds]
set -eu
repo=$(cd "$(dirname "$0")/.." && pwd)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
g++ -std=c++20 -O2 -DNDEBUG ${CXXFLAGS:-} -I"$repo/src" -o "$out/chart_redraw" \
  "$repo/bench/chart_redraw.cpp" "$repo"/src/charts/*.cpp \
  "$repo/src/terminal/width.cpp" "$repo/src/terminal/output_stream.cpp" \
  "$repo/src/util/json_text.cpp" -lutf8proc
"$out/chart_redraw" "$@"
