#!/bin/sh
# What the executable costs at start-up, checked on the built file:
#  - it needs the C library alone (libstdc++, libfyaml, utf8proc and the two
#    functions it takes from libm are linked in; the network module is opened
#    later, with dlopen);
#  - none of the standard stream objects (std::cout and its siblings) is
#    linked in: nothing includes <iostream>, whose set-up would build them
#    and the locale behind them at every start.
#   tests/startup_linkage.sh path/to/machine-learning
set -eu
binary=$1
status=0

needed=$(readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
for library in $needed; do
  case $library in
    libc.so.*|ld-linux*) ;;
    *) echo "the executable needs $library at start-up"; status=1 ;;
  esac
done

streams=$(nm "$binary" | grep -E ' (_ZSt4cout|_ZSt4cerr|_ZSt4clog|_ZSt3cin|_ZSt5wcout|_ZSt5wcerr|_ZSt5wclog|_ZSt4wcin)$' || true)
if [ -n "$streams" ]; then
  echo "standard stream objects are linked into the executable:"
  echo "$streams"
  status=1
fi
exit $status
