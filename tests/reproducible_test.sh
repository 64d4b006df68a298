#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds the package twice, in two build folders, with SOURCE_DATE_EPOCH
# set, and checks that the two are the same byte for byte.
set -eu
source=$1
command -v dpkg-deb > /dev/null || { echo "dpkg-deb is not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
SOURCE_DATE_EPOCH=1766188800
export SOURCE_DATE_EPOCH

for build in "$work/one" "$work/other/two"; do
  cmake -S "$source" -B "$build" -DCARDNAME_BUILD_TESTS=OFF > /dev/null
  cmake --build "$build" -j > /dev/null
  cpack -G DEB -B "$build/package" --config "$build/CPackConfig.cmake" > /dev/null
done
cmp "$work"/one/package/cardname_*.deb "$work"/other/two/package/cardname_*.deb
