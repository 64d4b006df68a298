#!/bin/sh
# SPDX-License-Identifier: MIT
# Prints the version that project() in CMakeLists.txt sets, read from
# standard input, or from the file given; fails where there is none.
#
# Usage: sh packaging/version.sh [CMakeLists.txt]
set -eu
version=$(sed -n 's/^project(cardname VERSION \([0-9.]*\).*/\1/p' "$@")
[ -n "$version" ] || { echo "version.sh: no version in project() in CMakeLists.txt" >&2; exit 1; }
echo "$version"
