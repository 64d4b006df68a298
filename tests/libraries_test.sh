#!/bin/sh
# SPDX-License-Identifier: MIT
# Checks that the binary needs no shared library but the C library: it
# uses nothing of the C++ runtime, whichever compiler built it. On some
# machines the C library's dynamic loader is needed too, for the stack
# protector's guard (ld-linux-aarch64.so.1, say).
set -eu
binary=$1
command -v readelf > /dev/null || { echo "readelf is not installed"; exit 77; }
needed=$(readelf --wide --dynamic "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')
for library in $needed; do
  case $library in
    libc.so.* | ld-linux*.so.* | ld64.so.*) ;;
    *) echo "$binary needs $library; it should need the C library alone" >&2; exit 1 ;;
  esac
done
[ -n "$needed" ] || { echo "$binary: no NEEDED entries, not even the C library" >&2; exit 1; }
echo "$binary needs $needed"
