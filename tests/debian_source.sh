#!/bin/sh
# SPDX-License-Identifier: MIT
# Makes what a Debian maintainer starts from: a release tarball of HEAD
# (git archive, so no .git), unpacked into WORK as cardname-VERSION, with a
# debian/ folder of the kind a maintainer writes: debhelper compat 13, dh
# with the cmake build system, and every hardening feature on. It is for
# checking the maintainer's route and is thrown away afterwards: a
# distribution keeps its own. Prints the tree's path; exits with 77 where
# SOURCE is not a git checkout with a commit.
#
# Usage: debian_source.sh SOURCE WORK
set -eu
source=$1 work=$2
git -C "$source" rev-parse --verify HEAD > /dev/null 2>&1 ||
  { echo "$source is not a git checkout with a commit"; exit 77; }
version=$(sed -n 's/^project(cardname VERSION \([0-9.]*\) .*/\1/p' "$source/CMakeLists.txt")
[ -n "$version" ] || { echo "no version in $source/CMakeLists.txt" >&2; exit 1; }
tree=$work/cardname-$version
git -C "$source" archive --format=tar --prefix="cardname-$version/" HEAD | tar -x -C "$work"
mkdir -p "$tree/debian/source"

echo '3.0 (quilt)' > "$tree/debian/source/format"

cat > "$tree/debian/control" << 'END'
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
END

cat > "$tree/debian/rules" << 'END'
#!/usr/bin/make -f
export DEB_BUILD_MAINT_OPTIONS = hardening=+all

# Without the tests, nothing needs GoogleTest.
ifneq (,$(filter nocheck,$(DEB_BUILD_OPTIONS)))
CONFIGURE_FLAGS += -DBUILD_TESTING=OFF
endif

%:
	dh $@ --buildsystem=cmake

override_dh_auto_configure:
	dh_auto_configure -- $(CONFIGURE_FLAGS)
END
chmod 0755 "$tree/debian/rules"

cat > "$tree/debian/changelog" << END
cardname ($version-1) unstable; urgency=medium

  * Packaged to check the maintainer's route.

 -- Test Maintainer <maintainer@example.org>  Mon, 21 Dec 2026 00:00:00 +0000
END

{
  echo 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/'
  echo 'Upstream-Name: cardname'
  echo
  echo 'Files: *'
  sed -n 's/^Copyright (c) /Copyright: /p' "$tree/LICENSE"
  echo 'License: Expat'
  sed '1,/^Copyright/d' "$tree/LICENSE" | sed '1{/^$/d}' | sed 's/^$/./; s/^/ /'
} > "$tree/debian/copyright"

echo "$tree"
