#!/bin/sh
# What each link-time remedy does to the start-up of the handshake: the
# executable is relinked from a build's objects with one set of options at a
# time, and every variant runs side by side with the C program that writes
# the same bytes (hyperfine -N, one invocation), then perf stat gives each
# one's CPU time and page faults.
#
#   bench/startup_remedies.sh [build directory] [runs]
#       (defaults: build, 300)
#
# Variants that are not options to take (no PIE, static PIE) are measured
# for the breakdown only: they show what the dynamic relocations and the
# dynamic loader cost.
set -eu

repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$repo/build}")
runs=${2:-300}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
export NIMBREL_COLOR=false NIMBREL_HOME="$work/home"
mkdir -p "$work/home"

# The executable's link line, from CMake, without its output name.
link=$(sed 's/ -o machine-learning / -o @OUT@ /' "$build/CMakeFiles/machine-learning.dir/link.txt")
case $link in *@OUT@*) ;; *) echo "unexpected link line: $link" >&2; exit 1 ;; esac

# variant NAME OPTIONS...: relinks with OPTIONS added after the compiler.
variant() {
  name=$1; shift
  out="$work/ml-$name"
  (cd "$build" && eval "$(echo "$link" | sed "s|@OUT@|$out|; s|^\([^ ]*\) |\1 $* |")") ||
    { echo "variant $name does not link" >&2; return 1; }
}

"$build/machine-learning" SendMetadata >"$work/expected.out"
{
  echo '#include <unistd.h>'
  printf 'static const unsigned char o[] = {'
  od -An -v -tx1 "$work/expected.out" | tr -s ' \n' '  ' | sed 's/ \([0-9a-f][0-9a-f]\)/0x\1,/g'
  echo '0};'
  echo 'int main(void) { return write(1, o, sizeof o - 1) < 0; }'
} >"$work/c.c"
gcc -O2 -o "$work/c-program" "$work/c.c"

set --
for spec in \
  "as-built:" \
  "relr:-Wl,-z,pack-relative-relocs" \
  "now:-Wl,-z,now" \
  "O1:-Wl,-O1" \
  "noseparate:-Wl,-z,noseparate-code" \
  "relr+noseparate:-Wl,-z,pack-relative-relocs -Wl,-z,noseparate-code" \
  "no-pie-reference:-no-pie" \
  "static-pie-reference:-static-pie"; do
  name=${spec%%:*} options=${spec#*:}
  if variant "$name" "$options"; then
    "$work/ml-$name" SendMetadata | cmp -s - "$work/expected.out" ||
      { echo "variant $name writes other bytes" >&2; exit 1; }
    set -- "$@" -n "$name" "$work/ml-$name SendMetadata"
  fi
done
set -- "$@" -n "C program" "$work/c-program"

echo "### hyperfine -N, $runs runs   ($(uptime | sed 's/.*load/load/'))"
(cd "$work" && hyperfine -N --warmup 30 --runs "$runs" --style none \
   --export-json "$work/h.json" "$@" >/dev/null 2>&1)
jq -r '(.results[-1].median) as $c | .results[] |
       [.command, (.median*1e6|floor), (.mean*1e6|floor), (.min*1e6|floor),
        (.median/$c*100|floor/100)] | @tsv' "$work/h.json" |
  { echo "variant	median_us	mean_us	min_us	median/C"; cat; } | column -t -s '	'

echo
echo "### perf stat -r $runs   ($(uptime | sed 's/.*load/load/'))"
for f in "$work"/ml-* "$work/c-program"; do
  case $f in */c-program) args= ;; *) args=SendMetadata ;; esac
  perf stat -r "$runs" -e task-clock,page-faults "$f" $args 2>&1 >/dev/null |
    awk -v c="$(basename "$f")" '/task-clock/{t=$1} /page-faults/{p=$1}
        END{printf "%-28s task-clock %5.2f ms  page-faults %4d\n", c, t, p}'
done

echo
echo "### sizes of the executable's relocations and segments"
for f in "$work/ml-as-built" "$work/ml-relr"; do
  printf '%s: ' "$(basename "$f")"
  readelf -SW "$f" | awk '$2 ~ /^\.rela?\.dyn$|^\.relr\.dyn$|^\.data\.rel\.ro$/ {
      printf "%s %d B  ", $2, strtonum("0x" $6) }'
  printf 'LOAD segments %s\n' "$(readelf -lW "$f" | grep -c LOAD)"
done
echo
echo "### LD_DEBUG=statistics (as built, then relr)"
for f in "$work/ml-as-built" "$work/ml-relr"; do
  LD_DEBUG=statistics "$f" SendMetadata 2>&1 >/dev/null | sed 's/^ *[0-9]*: *//' |
    grep -E 'total startup time|time needed for relocation|number of relocations|relative reloc'
done
