#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds the Debian package into the folder given, for the checks that
# follow, and checks that it holds the program, its manual page and its
# documents under /usr, and that the packaged program answers.
set -eu
build=$1 work=$2
command -v dpkg-deb > /dev/null || { echo "dpkg-deb is not installed"; exit 77; }
rm -rf "$work"
mkdir -p "$work"

cpack -G DEB -B "$work" --config "$build/CPackConfig.cmake" > /dev/null
package=$(ls "$work"/cardname_*.deb)
maintainer=$(dpkg-deb --field "$package" Maintainer)
case $maintainer in
  *' <'*@*'>') ;;
  *) echo "the maintainer field is not of the form Name <address>: $maintainer" >&2; exit 1 ;;
esac
contents=$(dpkg-deb --contents "$package")
for file in ./usr/bin/cardname ./usr/share/man/man1/cardname.1.gz \
  ./usr/share/doc/cardname/copyright ./usr/share/doc/cardname/changelog.gz; do
  echo "$contents" | grep -q " $file\$" || { echo "not in the package: $file" >&2; exit 1; }
done

dpkg-deb --extract "$package" "$work/root"
printf 'Enter a card ID from 1 to 52: King of Clubs\nEnter a card ID from 1 to 52: ' > "$work/expected"
echo 52 | "$work/root/usr/bin/cardname" > "$work/answer"
cmp "$work/expected" "$work/answer"
