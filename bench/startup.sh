#!/bin/sh
# Start-up cost of the commands that need no network, side by side with a
# minimal C program that writes the same bytes.
#
#   bench/startup.sh [path to machine-learning] [runs]
#       (defaults: build/machine-learning, 200)
#
# For every case the plugin is run once and what it writes (stdout, stderr,
# a file it creates, the exit status) is captured; a C program with exactly
# those bytes compiled in (gcc -O2) is the baseline. hyperfine -N then runs
# both in one invocation, and bench/alternate.c runs them in turn, round
# after round (wall time, CPU time and page faults of each run). Afterwards: ldd, LD_DEBUG=statistics, strace -c and, when perf
# works, perf stat of the handshake.
set -eu

repo=$(cd "$(dirname "$0")/.." && pwd)
binary=$(realpath "${1:-$repo/build/machine-learning}")
runs=${2:-200}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
export NIMBREL_COLOR=false
# No host configuration, no credentials: nothing in the environment makes a
# case reach for the network.
export NIMBREL_HOME="$work/home"
mkdir -p "$work/home" "$work/small/sub" "$work/manifest"
touch "$work/small/model.zip" "$work/small/manifest.yml" "$work/small/notes.txt" \
      "$work/small/sub/a.yml"

# c_array FILE: the bytes of FILE as a C initialiser.
c_array() {
  printf '{'
  od -An -v -tx1 "$1" | tr -s ' \n' '  ' | sed 's/ \([0-9a-f][0-9a-f]\)/0x\1,/g'
  printf '0}'
}

# baseline NAME DIR FILE ARGS...: run the plugin in DIR, compile the C
# program that reproduces its output (and FILE, when the plugin makes one).
baseline() {
  name=$1 dir=$2 made=$3; shift 3
  (cd "$dir" && rm -f "$made" && set +e; "$binary" "$@" >"$work/$name.out" 2>"$work/$name.err"
   echo $? >"$work/$name.rc")
  {
    echo '#include <fcntl.h>'
    echo '#include <unistd.h>'
    printf 'static const unsigned char o[] = '; c_array "$work/$name.out"; echo ';'
    printf 'static const unsigned char e[] = '; c_array "$work/$name.err"; echo ';'
    if [ -n "$made" ]; then
      printf 'static const unsigned char f[] = '; c_array "$dir/$made"; echo ';'
    fi
    echo 'int main(void) {'
    if [ -n "$made" ]; then
      echo "  int fd = open(\"$made\", O_WRONLY | O_CREAT | O_TRUNC, 0644);"
      echo '  if (fd < 0 || write(fd, f, sizeof f - 1) < 0 || close(fd) < 0) return 2;'
    fi
    echo '  if (sizeof o > 1 && write(1, o, sizeof o - 1) < 0) return 2;'
    echo '  if (sizeof e > 1 && write(2, e, sizeof e - 1) < 0) return 2;'
    echo "  return $(cat "$work/$name.rc");"
    echo '}'
  } >"$work/$name.c"
  gcc -O2 -o "$work/c-$name" "$work/$name.c"
  if [ -n "$made" ]; then
    # The same, but written like the plugin writes files: a temporary file,
    # fsync, rename. Shows what the fsync costs on this file system.
    sed -e 's|  int fd = open(.*|  int fd = open(".tmp-XXXXXX", O_WRONLY \| O_CREAT \| O_EXCL, 0644);|' \
        -e "s|close(fd) < 0) return 2;|fsync(fd) < 0 \|\| close(fd) < 0 \|\| rename(\".tmp-XXXXXX\", \"$made\") < 0) return 2;|" \
        -e 's|#include <fcntl.h>|#include <fcntl.h>\n#include <stdio.h>|' \
        "$work/$name.c" >"$work/$name-fsync.c"
    gcc -O2 -o "$work/c-$name-fsync" "$work/$name-fsync.c"
  fi
  # The baseline must really write the same bytes.
  (cd "$dir" && rm -f "$made" && set +e; "$work/c-$name" >"$work/$name.cout" 2>"$work/$name.cerr"; true)
  cmp -s "$work/$name.out" "$work/$name.cout" && cmp -s "$work/$name.err" "$work/$name.cerr" ||
    { echo "baseline for $name differs" >&2; exit 1; }
  printf '%-22s stdout %6s B, stderr %4s B, exit %s\n' "$name" \
    "$(wc -c <"$work/$name.out")" "$(wc -c <"$work/$name.err")" "$(cat "$work/$name.rc")"
}

baseline metadata   "$work"          ""          SendMetadata
baseline version    "$work"          ""          version
baseline usage-list "$work"          ""          list
baseline manifest   "$work/manifest" batch.yml   generate-manifest batch
baseline complete   "$work"          ""          --generate-dl-completion
baseline complete-train "$work/small" ""         train --generate-dl-completion

gcc -O2 -o "$work/alternate" "$repo/bench/alternate.c"

# compare NAME DIR ARGS...
compare() {
  name=$1 dir=$2; shift 2
  echo
  echo "### $name: machine-learning $*   ($(uptime | sed 's/.*load/load/'))"
  set -- -n "plugin" "$binary $*" -n "C program" "$work/c-$name"
  [ -x "$work/c-$name-fsync" ] && set -- "$@" -n "C program, fsync+rename" "$work/c-$name-fsync"
  (cd "$dir" && hyperfine -N -i --warmup 20 --runs "$runs" --style basic \
      --export-json "$work/$name.json" "$@" >"$work/$name.hyperfine" 2>&1) ||
    { cat "$work/$name.hyperfine"; exit 1; }
  jq -r '.results[] | [.command, (.mean*1e6|floor), (.median*1e6|floor), (.stddev*1e6|floor),
                        (.min*1e6|floor)] | @tsv' "$work/$name.json" |
    { echo "command	mean_us	median_us	stddev_us	min_us"; cat; } | column -t -s '	'
  jq -r '"ratio plugin / C: mean \(.results[0].mean/.results[1].mean*100|floor/100), median \(.results[0].median/.results[1].median*100|floor/100), min \(.results[0].min/.results[1].min*100|floor/100)"' \
    "$work/$name.json"
  # The same two in turn, round after round (bench/alternate.c), so that the
  # load of a shared machine falls on both alike.
  (cd "$dir" && "$work/alternate" "$runs" 20 plugin "$binary $*" "C program" "$work/c-$name")
}

compare metadata       "$work"          SendMetadata
compare version        "$work"          version
compare usage-list     "$work"          list
compare manifest       "$work/manifest" generate-manifest batch
compare complete       "$work"          --generate-dl-completion
compare complete-train "$work/small"    train --generate-dl-completion

echo
echo "### ldd"
ldd "$binary"
echo
echo "### LD_DEBUG=statistics (SendMetadata)"
(cd "$work" && LD_DEBUG=statistics "$binary" SendMetadata 2>&1 >/dev/null | sed 's/^ *[0-9]*: *//')
echo
echo "### strace -c (SendMetadata)"
(cd "$work" && strace -c "$binary" SendMetadata 2>&1 >/dev/null | tail -n +1)
echo
echo "### strace -c (C program)"
(cd "$work" && strace -c "$work/c-metadata" 2>&1 >/dev/null | tail -3)
if perf stat -e task-clock true >/dev/null 2>&1; then
  # CPU time and page faults are far less sensitive to the load of a shared
  # machine than wall time. Two more baselines show what the C++ runtime
  # alone costs: a C++ program (static libstdc++, like the plugin) that
  # writes the bytes with write(2), and one that writes them with std::cout
  # (which constructs the iostreams and the classic locale at start-up).
  cp "$work/metadata.out" "$work/bytes"
  cat >"$work/plain.cpp" <<'CPP'
#include <cstdio>
#include <string>
#include <unistd.h>
int main() {
  std::FILE* f = std::fopen("bytes", "r");
  std::string s(16384, 0);
  s.resize(std::fread(s.data(), 1, s.size(), f));
  return ::write(1, s.data(), s.size()) < 0;
}
CPP
  cat >"$work/iostream.cpp" <<'CPP'
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
int main() {
  std::ios::sync_with_stdio(false);
  std::ifstream f("bytes");
  std::string s{std::istreambuf_iterator<char>(f), {}};
  std::cout << s;
}
CPP
  g++ -O2 -static-libstdc++ -static-libgcc -o "$work/cxx-plain" "$work/plain.cpp"
  g++ -O2 -static-libstdc++ -static-libgcc -o "$work/cxx-iostream" "$work/iostream.cpp"
  echo
  echo "### perf stat -r 200: CPU time and page faults of the handshake   ($(uptime | sed 's/.*load/load/'))"
  for cmd in "$binary SendMetadata" "$work/c-metadata" "$work/cxx-plain" "$work/cxx-iostream" \
             "$binary generate-manifest batch" "$work/c-manifest-fsync"; do
    case $cmd in *manifest*) d="$work/manifest" ;; *) d="$work" ;; esac
    (cd "$d" && perf stat -r 200 -e task-clock,page-faults $cmd 2>&1 >/dev/null) |
      awk -v c="$(basename "$cmd")" '/task-clock/{t=$1} /page-faults/{p=$1} /elapsed/{e=$1*1000}
          END{printf "%-42s task-clock %5.2f ms  page-faults %4d  elapsed %6.2f ms\n", c, t, p, e}'
  done
fi
