#!/bin/sh
# SPDX-License-Identifier: MIT
# Installs the build into a new prefix, with the CMake that configured it
# and under umask 077, as a root with a strict umask does, and checks that
# exactly the program and its manual page are installed, where a user looks
# for them, that every folder the install made is 0755, and that the
# installed program answers.
#
# Usage: install_test.sh CMAKE BUILD-FOLDER
set -eu
cmake=$1 build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/a prefix"

(umask 077 && "$cmake" --install "$build" --prefix "$prefix" > /dev/null)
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
