#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds the Debian package twice with SOURCE_DATE_EPOCH set and debug
# information on, and checks that the two are the same byte for byte: once
# in a build folder inside the source tree, and once outside it on a tmpfs
# under umask 077, both with blanks in their paths. diffoscope, where
# installed, shows what differs. CI runs this; it builds the program twice,
# so it is no part of the test suite.
#
# Usage: reproducible_test.sh SOURCE-FOLDER
set -eu
source=$(cd "$1" && pwd)
command -v dpkg-deb > /dev/null || { echo "dpkg-deb is not installed"; exit 77; }
if ! [ -d /dev/shm ] || ! [ -w /dev/shm ]; then
  echo "no tmpfs at /dev/shm"
  exit 77
fi
inside=$(mktemp -d "$source/build reproducible.XXXXXX")
outside=$(mktemp -d "/dev/shm/cardname reproducible.XXXXXX")
trap 'rm -rf "$inside" "$outside"' EXIT
SOURCE_DATE_EPOCH=$(sed -n 's/^## [^ ]* (\(.*\))$/\1/p' "$source/NEWS.md" | head -n 1 |
  xargs -I '{}' date -u -d '{}' +%s)
CXXFLAGS="${CXXFLAGS:-} -g"
export SOURCE_DATE_EPOCH CXXFLAGS

# Builds the package in the folder given, under the umask given, and
# copies it to the name given.
package() {
  build=$1 mask=$2 copy=$3
  (
    umask "$mask"
    cmake -S "$source" -B "$build" -DBUILD_TESTING=OFF -DCARDNAME_PACKAGING=ON > /dev/null
    cmake --build "$build" -j > /dev/null
    cpack -G DEB -B "$build/package" --config "$build/CPackConfig.cmake" > /dev/null
  )
  cp "$build"/package/cardname_*.deb "$copy"
}

package "$inside/build in tree" 022 "$inside/in tree.deb"
package "$outside/build on tmpfs" 077 "$outside/on tmpfs.deb"
if ! cmp "$inside/in tree.deb" "$outside/on tmpfs.deb"; then
  if command -v diffoscope > /dev/null; then
    diffoscope "$inside/in tree.deb" "$outside/on tmpfs.deb" || true
  fi
  exit 1
fi
echo "the package is the same from both build folders"
