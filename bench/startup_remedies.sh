#!/bin/sh
# What each link-time remedy does to the start-up of the handshake: the
# executable is relinked from a build's objects with one set of options at a
# time, and every variant runs side by side with the C program that writes
# the same bytes, in turn, round after round (bench/alternate.c: wall time,
# CPU time and page faults of each run, medians).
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
  "gc-sections:-Wl,--gc-sections" \
  "no-pie-reference:-no-pie" \
  "static-pie-reference:-static-pie"; do
  name=${spec%%:*} options=${spec#*:}
  if variant "$name" "$options"; then
    if "$work/ml-$name" SendMetadata 2>/dev/null | cmp -s - "$work/expected.out"; then
      set -- "$@" "$name" "$work/ml-$name SendMetadata"
    else
      echo "variant $name left out: it does not write the handshake" >&2
      rm -f "$work/ml-$name"
    fi
  fi
done
set -- "$@" "C program" "$work/c-program"

gcc -O2 -o "$work/alternate" "$repo/bench/alternate.c"
echo "### in turn, $runs rounds   ($(uptime | sed 's/.*load/load/'))"
(cd "$work" && "$work/alternate" "$runs" 20 "$@")
echo "($(uptime | sed 's/.*load/load/'))"

echo
echo "### relocation sections (bytes) and LOAD segments"
for f in "$work/ml-as-built" "$work/ml-relr"; do
  printf '%s: %s; LOAD segments %s\n' "$(basename "$f")" \
    "$(readelf -SW "$f" | sed -n 's/.*\(\.rel[ar]*\.dyn\) *[A-Z]* *[0-9a-f]* [0-9a-f]* \([0-9a-f]*\).*/\1 0x\2/p' | tr '\n' ' ')" \
    "$(readelf -lW "$f" | grep -c LOAD)"
done
echo
echo "### LD_DEBUG=statistics (as built, then relr)"
for f in "$work/ml-as-built" "$work/ml-relr"; do
  LD_DEBUG=statistics "$f" SendMetadata 2>&1 >/dev/null | sed 's/^ *[0-9]*: *//' |
    grep -E 'total startup time|time needed for relocation|number of relocations|relative reloc'
done
