#!/bin/sh
# Builds the Debian package into a temporary folder and checks that it holds
# the program and its manual page under /usr, and that the packaged program
# answers.
set -eu
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cpack -G DEB -B "$work" --config "$build/CPackConfig.cmake" > /dev/null
package=$(ls "$work"/cardname_*.deb)
dpkg-deb --field "$package" Package Maintainer Description > /dev/null
contents=$(dpkg-deb --contents "$package")
for file in ./usr/bin/cardname ./usr/share/man/man1/cardname.1; do
  echo "$contents" | grep -q " $file\$" || { echo "not in the package: $file" >&2; exit 1; }
done

dpkg-deb --extract "$package" "$work/root"
printf 'Enter a card ID from 1 to 52: King of Clubs\nEnter a card ID from 1 to 52: ' > "$work/expected"
echo 52 | "$work/root/usr/bin/cardname" > "$work/answer"
cmp "$work/expected" "$work/answer"
