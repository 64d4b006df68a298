#!/bin/sh
# SPDX-License-Identifier: MIT
# Installs the build into a temporary prefix and checks that the program
# and its manual page are where a user looks for them, that nothing meant
# for a Debian package alone comes with them, and that the installed
# program answers.
set -eu
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" > /dev/null
[ -f "$prefix/bin/cardname" ] || { echo "not installed: bin/cardname" >&2; exit 1; }
# Compressed where gzip was found when configuring.
[ -f "$prefix/share/man/man1/cardname.1.gz" ] || [ -f "$prefix/share/man/man1/cardname.1" ] ||
  { echo "not installed: share/man/man1/cardname.1" >&2; exit 1; }
others=$(cd "$prefix" && find . -type f ! -path ./bin/cardname ! -path './share/man/man1/cardname.1*')
[ -z "$others" ] || { printf 'installed besides the program and its manual page:\n%s\n' "$others" >&2; exit 1; }

printf 'Enter a card ID from 1 to 52: Ace of Spades\nEnter a card ID from 1 to 52: ' > "$prefix/expected"
echo 1 | "$prefix/bin/cardname" > "$prefix/answer"
cmp "$prefix/expected" "$prefix/answer"
