#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds the package three times with SOURCE_DATE_EPOCH set and debug
# information on, and checks that the three are the same byte for byte:
# in a build folder inside the source tree, in one outside it on a tmpfs
# under umask 077, and in one elsewhere on disk. diffoscope, where
# installed, shows what differs.
set -eu
source=$(cd "$1" && pwd)
command -v dpkg-deb > /dev/null || { echo "dpkg-deb is not installed"; exit 77; }
work=$(mktemp -d)
inside=$(mktemp -d "$source/build-reproducible.XXXXXX" 2> /dev/null) || inside=""
trap 'rm -rf "$work" ${inside:+"$inside"} ${memory:+"$memory"}' EXIT
memory=""
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  memory=$(mktemp -d /dev/shm/cardname-reproducible.XXXXXX)
fi
SOURCE_DATE_EPOCH=1766188800
CXXFLAGS="${CXXFLAGS:-} -g"
export SOURCE_DATE_EPOCH CXXFLAGS

# Builds the package in the folder given, under the umask given, and
# copies it to the work folder under the name given.
package() {
  build=$1 mask=$2 name=$3
  (
    umask "$mask"
    cmake -S "$source" -B "$build" -DCARDNAME_BUILD_TESTS=OFF > /dev/null
    cmake --build "$build" -j > /dev/null
    cpack -G DEB -B "$build/package" --config "$build/CPackConfig.cmake" > /dev/null
  )
  cp "$build"/package/cardname_*.deb "$work/$name.deb"
}

package "$work/one/deeper" 022 reference
builds=""
if [ -n "$inside" ]; then
  package "$inside/build" 022 in-tree
  builds="$builds in-tree"
else
  echo "the source tree is not writable: no build folder inside it"
fi
package "${memory:-$work/other}/build" 077 umask-077${memory:+-tmpfs}
builds="$builds umask-077${memory:+-tmpfs}"

status=0
for build in $builds; do
  if ! cmp "$work/reference.deb" "$work/$build.deb"; then
    status=1
    if command -v diffoscope > /dev/null; then
      diffoscope "$work/reference.deb" "$work/$build.deb" || true
    fi
  fi
done
exit "$status"
