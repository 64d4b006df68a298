#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds the Debian package from a release's source tarball twice under
# reprotest, which varies between the two builds everything that it can
# vary without privileges: the environment, the build path, the kernel's
# name, address space randomisation, the number of CPUs, the time (through
# libfaketime), home, locale, PATH, time zone and umask. The packages must
# be the same byte for byte. The test suite is left out of these builds:
# the builds are what is compared. SOURCE_DATE_EPOCH dates the changelog,
# as packaging/release.sh does.
#
# Usage: SOURCE_DATE_EPOCH=... reprotest.sh SOURCE-TARBALL
set -eu
tarball=$(realpath "$1")
for tool in reprotest dpkg-buildpackage dh faketime; do
  command -v "$tool" > /dev/null || { echo "reprotest.sh: $tool is not installed" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tar -xzf "$tarball" -C "$work"
tree=$(echo "$work"/cardname-*)
version=${tree##*/cardname-}
cp -R "$tree/packaging/debian" "$tree/debian"
sh "$tree/packaging/changelog.sh" "$tree" "$version"

# user_group needs other user accounts, domain_host a new UTS namespace and
# fileordering a FUSE mount: each needs privileges. Given a Debian source
# tree, reprotest runs dpkg-buildpackage and compares the .deb files.
cd "$tree"
DEB_BUILD_OPTIONS="nocheck parallel=$(nproc)" reprotest --no-diffoscope --min-cpus="$(nproc)" \
  --variations=+all,-user_group,-domain_host,-fileordering . > "$work/reprotest.log" 2>&1 || {
  tail -n 60 "$work/reprotest.log" >&2
  echo "reprotest failed; the last 60 lines of its output are above" >&2
  exit 1
}
grep -E '^Reproduction successful' "$work/reprotest.log"
