#!/bin/sh
# SPDX-License-Identifier: MIT
# Packages cardname as a Debian maintainer would, from a release tarball
# (git archive of HEAD, so no .git) with a minimal debian/ of their own:
# debhelper compat 13, dh with the cmake build system, and every hardening
# feature on. dpkg-buildpackage builds it with the distribution's flags
# and runs the whole test suite in dh_auto_test; lintian then checks the
# package. The debian/ folder is written here and thrown away: a
# distribution keeps its own.
#
# Usage: debhelper_test.sh [SOURCE-FOLDER]
set -eu
source=$(cd "${1:-.}" && pwd)
for tool in git dpkg-buildpackage dh lintian; do
  command -v "$tool" > /dev/null || { echo "$tool is not installed"; exit 77; }
done
git -C "$source" rev-parse --verify HEAD > /dev/null 2>&1 ||
  { echo "$source is not a git checkout with a commit"; exit 77; }
version=$(sed -n 's/^project(cardname VERSION \([0-9.]*\) .*/\1/p' "$source/CMakeLists.txt")
[ -n "$version" ] || { echo "no version in $source/CMakeLists.txt" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree=$work/cardname-$version
git -C "$source" archive --format=tar --prefix="cardname-$version/" HEAD | tar -x -C "$work"
mkdir -p "$tree/debian/source"

echo '3.0 (quilt)' > "$tree/debian/source/format"

cat > "$tree/debian/control" << 'EOF'
Source: cardname
Section: utils
Priority: optional
Maintainer: Test Maintainer <maintainer@example.org>
Build-Depends: debhelper-compat (= 13), cmake, libgtest-dev <!nocheck>
Standards-Version: 4.6.2
Rules-Requires-Root: no

Package: cardname
Architecture: any
Depends: ${shlibs:Depends}, ${misc:Depends}
Description: name the cards of a standard 52-card deck
 cardname asks for card IDs from 1 to 52 and writes the English name of
 each card, such as Ace of Spades, on a line of its own.
EOF

cat > "$tree/debian/rules" << 'EOF'
#!/usr/bin/make -f
export DEB_BUILD_MAINT_OPTIONS = hardening=+all

%:
	dh $@ --buildsystem=cmake
EOF
chmod 0755 "$tree/debian/rules"

cat > "$tree/debian/changelog" << EOF
cardname ($version-1) unstable; urgency=medium

  * Packaged to check the maintainer's route.

 -- Test Maintainer <maintainer@example.org>  Sun, 20 Dec 2026 00:00:00 +0000
EOF

{
  echo 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/'
  echo 'Upstream-Name: cardname'
  echo
  echo 'Files: *'
  sed -n 's/^Copyright (c) /Copyright: /p' "$tree/LICENSE"
  echo 'License: Expat'
  sed '1,/^Copyright/d' "$tree/LICENSE" | sed '1{/^$/d}' | sed 's/^$/./; s/^/ /'
} > "$tree/debian/copyright"

(cd "$tree" && dpkg-buildpackage -us -uc -b) > "$work/build.log" 2>&1 || {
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
