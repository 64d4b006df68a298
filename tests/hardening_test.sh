#!/bin/sh
# SPDX-License-Identifier: MIT
# Checks with hardening-check that the packaged binary, from
# package_test.sh, is position independent, stack protected, fortified, and
# has read-only relocations bound at start-up.
#
# Usage: hardening_test.sh PACKAGE-FOLDER FORTIFY-LEVEL
set -eu
binary=$1/root/usr/bin/cardname level=${2:-}
command -v hardening-check > /dev/null || { echo "hardening-check is not installed"; exit 77; }
# Control flow protection is built in, but the linker drops its marking
# because Debian's C start-up file (Scrt1.o) lacks it. Below level 3 no call
# needs a checked variant (see packaging/lintian-overrides), so there is no
# fortified call to find.
set -- --nocfprotection
[ "$level" = 3 ] || set -- "$@" --nofortify
hardening-check "$@" "$binary"
