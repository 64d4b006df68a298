#!/bin/sh
# SPDX-License-Identifier: MIT
# Checks with hardening-check that the packaged binary, from
# package_test.sh, is position independent, stack protected, and has
# read-only relocations bound at start-up.
#
# Usage: hardening_test.sh PACKAGE-FOLDER
set -eu
binary=$1/root/usr/bin/cardname
command -v hardening-check > /dev/null || { echo "hardening-check is not installed"; exit 77; }
# Control flow protection is built in, but the linker drops its marking
# because Debian's C start-up file (Scrt1.o) lacks it. The build is
# fortified, but no call of cardname's needs a checked variant (see
# packaging/lintian-overrides), so there is no fortified call to find.
hardening-check --nocfprotection --nofortify "$binary"
