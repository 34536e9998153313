#!/bin/sh
# Builds bench/list_parsers.cpp (g++ -O2, the plugin's scanner and parser
# sources, simdjson from libsimdjson-dev) and runs it on a list reply.
#
#   bench/list_parsers.sh REPLY.json [runs]
set -eu
repo=$(cd "$(dirname "$0")/.." && pwd)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
g++ -std=c++20 -O2 -DNDEBUG ${CXXFLAGS:-} -I"$repo/src" -o "$out/list_parsers" \
  "$repo/bench/list_parsers.cpp" "$repo/src/util/json_scan.cpp" \
  "$repo/src/util/json_parse.cpp" -lsimdjson
"$out/list_parsers" "$@"
