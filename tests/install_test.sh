#!/bin/sh
# SPDX-License-Identifier: MIT
# Installs the build into a new prefix, with the CMake that configured it
# and under umask 077, as a root with a strict umask does, and checks that
# exactly the program and its manual page are installed, where a user looks
# for them, that every folder the install made is 0755, and that the
# installed program answers.
#
# The build folder is the user's own, and its install_manifest.txt lists
# what the user installed, for the README's removal: a plain install would
# write this prefix's files into it. Every rule of the install belongs to
# CMake's default component, Unspecified, so an install of that component
# puts the same files and lists them in a manifest of its own instead,
# which goes when the test ends.
#
# The configuration installed is the one ctest runs (ctest -C), which a
# multi-config generator needs; empty, the build's only one.
#
# Usage: install_test.sh CMAKE BUILD-FOLDER [CONFIGURATION]
set -eu
cmake=$1 build=$2 config=${3:-}
for tool in mktemp find sort cmp; do
  command -v "$tool" > /dev/null || { echo "$tool is not installed"; exit 77; }
done
component_manifest=$build/install_manifest_Unspecified.txt
if [ -e "$component_manifest" ]; then
  echo "$component_manifest exists; this test would overwrite it" >&2
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work" "$component_manifest"' EXIT
prefix="$work/a prefix"

(umask 077 && "$cmake" --install "$build" ${config:+--config "$config"} --component Unspecified \
  --prefix "$prefix" > /dev/null)
installed=$(cd "$prefix" && find . ! -type d | LC_ALL=C sort)
expected='./bin/cardname
./share/man/man1/cardname.1'
[ "$installed" = "$expected" ] ||
  { printf 'installed:\n%s\ninstead of:\n%s\n' "$installed" "$expected" >&2; exit 1; }
folders=$(cd "$prefix" && find . -type d ! -perm 0755 -printf '%m %p\n')
[ -z "$folders" ] || { printf 'folders not 0755:\n%s\n' "$folders" >&2; exit 1; }

printf 'Enter a card ID from 1 to 52: Ace of Spades\nEnter a card ID from 1 to 52: ' > "$work/expected"
echo 1 | "$prefix/bin/cardname" > "$work/answer"
cmp "$work/expected" "$work/answer"
