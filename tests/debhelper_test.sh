#!/bin/sh
# SPDX-License-Identifier: MIT
# Packages cardname as a Debian maintainer would, from a release tarball
# (git archive of HEAD, so no .git) with the minimal debian/ that
# debian_tree.sh writes. dpkg-buildpackage builds it with the distribution's
# flags and runs the test suite in dh_auto_test; lintian then checks the
# package.
#
# Usage: debhelper_test.sh [SOURCE-FOLDER]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
source=$(cd "${1:-.}" && pwd)
for tool in git dpkg-buildpackage dh lintian; do
  command -v "$tool" > /dev/null || { echo "$tool is not installed"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
tree=$(sh "$here/debian_source.sh" "$source" "$work") || status=$?
[ "$status" -eq 0 ] || { echo "$tree"; exit "$status"; }
version=${tree##*/cardname-}

# As a build daemon does, on every CPU.
(cd "$tree" && DEB_BUILD_OPTIONS="parallel=$(nproc)" dpkg-buildpackage -us -uc -b) > "$work/build.log" 2>&1 || {
  tail -n 100 "$work/build.log" >&2
  echo "dpkg-buildpackage failed; the last 100 lines of its output are above" >&2
  exit 1
}
grep -E 'tests passed|tests failed' "$work/build.log" || {
  echo "dh_auto_test ran no test suite" >&2
  exit 1
}
# The throwaway changelog closes no bug, as a real first upload would.
lintian --fail-on error,warning --suppress-tags initial-upload-closes-no-bugs \
  "$work"/cardname_"$version"-1_*.deb
