#!/bin/sh
# SPDX-License-Identifier: MIT
# Checks that the packaged binary, from package_test.sh, is position
# independent, stack protected, and has read-only relocations bound at
# start-up: with hardening-check where installed, else with readelf.
set -eu
binary=$1/root/usr/bin/cardname
if command -v hardening-check > /dev/null; then
  # The fortify check counts checked calls, and cardname needs none (see
  # packaging/lintian-overrides). Control flow protection is built in, but
  # the linker drops its marking because Debian's C start-up file (Scrt1.o)
  # lacks it. Stack clash protection shows as unknown because no function
  # has a frame large enough to need probing.
  hardening-check --nofortify --nocfprotection "$binary"
  exit
fi
command -v readelf > /dev/null || { echo "neither hardening-check nor readelf is installed"; exit 77; }

fail() {
  echo "$binary: $*" >&2
  exit 1
}
readelf --file-header "$binary" | grep -q 'Type: *DYN' || fail "not position independent"
readelf --dynamic "$binary" | grep -q 'FLAGS_1.*PIE' || fail "not position independent"
readelf --dyn-syms "$binary" | grep -q '__stack_chk_fail' || fail "no stack protector"
readelf --program-headers "$binary" | grep -q 'GNU_RELRO' || fail "no read-only relocations"
readelf --dynamic "$binary" | grep -q 'BIND_NOW\|FLAGS.*NOW' || fail "no immediate binding"
echo "$binary: PIE, stack protector, read-only relocations, immediate binding"
