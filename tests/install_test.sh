#!/bin/sh
# SPDX-License-Identifier: MIT
# Installs the build into a temporary prefix and checks that the program,
# its manual page and its documents are where a user looks for them, and
# that the installed program answers.
set -eu
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" > /dev/null
for file in bin/cardname share/man/man1/cardname.1.gz \
  share/doc/cardname/copyright share/doc/cardname/changelog.gz; do
  [ -f "$prefix/$file" ] || { echo "not installed: $file" >&2; exit 1; }
done

printf 'Enter a card ID from 1 to 52: Ace of Spades\nEnter a card ID from 1 to 52: ' > "$prefix/expected"
echo 1 | "$prefix/bin/cardname" > "$prefix/answer"
cmp "$prefix/expected" "$prefix/answer"
