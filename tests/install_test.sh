#!/bin/sh
# SPDX-License-Identifier: MIT
# Installs the build into a temporary prefix, with the CMake that
# configured it, and checks that exactly the program and its manual page
# are installed, where a user looks for them, and that the installed
# program answers.
#
# Usage: install_test.sh CMAKE BUILD-FOLDER
set -eu
cmake=$1 build=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

"$cmake" --install "$build" --prefix "$prefix" > /dev/null
installed=$(cd "$prefix" && find . ! -type d | LC_ALL=C sort)
expected='./bin/cardname
./share/man/man1/cardname.1'
[ "$installed" = "$expected" ] ||
  { printf 'installed:\n%s\ninstead of:\n%s\n' "$installed" "$expected" >&2; exit 1; }

printf 'Enter a card ID from 1 to 52: Ace of Spades\nEnter a card ID from 1 to 52: ' > "$prefix/expected"
echo 1 | "$prefix/bin/cardname" > "$prefix/answer"
cmp "$prefix/expected" "$prefix/answer"
