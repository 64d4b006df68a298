#!/bin/sh
# SPDX-License-Identifier: MIT
# Makes the release of HEAD, as committed, into the empty folder OUT:
#   cardname-V.tar.gz                 the source, as git archive gives it
#   cardname-V-linux-amd64.tar.gz     a stripped static-PIE cardname, its
#   cardname-V-linux-arm64.tar.gz     manual page, LICENSE and README.md
#   cardname_V-1_amd64.deb            built by dpkg-buildpackage, tests run
#   SHA256SUMS                        for the four files above
# V is the version in project() in CMakeLists.txt. Everything is built from
# the source tarball, and SOURCE_DATE_EPOCH is the commit's time, so the
# same commit gives the same files from any clone, path, umask and clock.
# It installs nothing.
#
# Usage: sh packaging/release.sh OUT
set -eu

fail() {
  echo "release.sh: $*" >&2
  exit 1
}

[ "$#" -eq 1 ] || { echo "usage: sh packaging/release.sh OUT" >&2; exit 2; }
out=$1
source=$(git -C "$(dirname "$0")" rev-parse --show-toplevel) || fail "not inside a git clone"

# Each tool, and the Debian package that has it.
missing=0
for entry in git:git tar:tar gzip:gzip sha256sum:coreutils cmake:cmake make:make g++:g++ \
  aarch64-linux-gnu-g++:g++-aarch64-linux-gnu dpkg-buildpackage:dpkg-dev dh:debhelper; do
  tool=${entry%%:*}
  if ! command -v "$tool" > /dev/null; then
    echo "release.sh: $tool is missing; it comes with the Debian package ${entry#*:}" >&2
    missing=1
  fi
done
[ "$missing" -eq 0 ] || exit 1
dpkg-checkbuilddeps "$source/packaging/debian/control" || fail "the Debian package cannot be built here"

if [ -e "$out" ] && ! [ -d "$out" ]; then
  fail "$out is not a folder"
fi
if [ -d "$out" ] && [ -n "$(ls -A "$out")" ]; then
  fail "$out is not empty; give an empty or new folder"
fi
if [ -n "$(git -C "$source" status --porcelain)" ]; then
  echo "release.sh: the work tree has uncommitted changes; the release is of HEAD without them" >&2
fi

version=$(git -C "$source" show HEAD:CMakeLists.txt |
  sed -n 's/^project(cardname VERSION \([0-9.]*\).*/\1/p')
[ -n "$version" ] || fail "no version in project() in CMakeLists.txt"
SOURCE_DATE_EPOCH=$(git -C "$source" log -1 --format=%ct HEAD)
export SOURCE_DATE_EPOCH
mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
name=cardname-$version
deb=cardname_$version-1_$(dpkg --print-architecture).deb

echo "release.sh: $name from $(git -C "$source" rev-parse --short HEAD)"
git -C "$source" archive --format=tar --prefix="$name/" HEAD | gzip -9n > "$out/$name.tar.gz"
tar -xzf "$out/$name.tar.gz" -C "$work"
tree=$work/$name

# Fixed owners, modes, times and order, so that neither umask nor clock
# shows in an archive.
archive() {
  tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$SOURCE_DATE_EPOCH" \
    --mode=u=rwX,go=rX --format=gnu -C "$work" -cf - "$1" | gzip -9n > "$out/$1.tar.gz"
}

# Runs a command with its output in the log of the name given, which is
# shown if the command fails.
logged() {
  log=$work/$1.log
  shift
  "$@" >> "$log" 2>&1 || {
    tail -n 60 "$log" >&2
    fail "$* failed; the last 60 lines of its output are above"
  }
}

# The static binary for one machine, its manual page and documents.
binary() {
  arch=$1 compiler=$2
  shift 2
  build=$work/build-$arch installed=$work/installed-$arch stage=$work/$name-linux-$arch
  logged "$arch" cmake -S "$tree" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_EXE_LINKER_FLAGS=-static-pie "$@"
  logged "$arch" cmake --build "$build" -j "$(nproc)"
  logged "$arch" cmake --install "$build" --strip --prefix "$installed"
  mkdir "$stage"
  cp "$installed/bin/cardname" "$installed/share/man/man1/cardname.1" "$tree/LICENSE" \
    "$tree/README.md" "$stage"
  archive "$name-linux-$arch"
}
binary amd64 g++
binary arm64 aarch64-linux-gnu-g++ -DCMAKE_SYSTEM_NAME=Linux -DCMAKE_SYSTEM_PROCESSOR=aarch64

cp -R "$tree/packaging/debian" "$tree/debian"
sh "$tree/packaging/changelog.sh" "$tree" "$version"
logged deb env -C "$tree" DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:-parallel=$(nproc)}" \
  dpkg-buildpackage -us -uc -b
cp "$work/$deb" "$out/"

cd "$out"
sha256sum "$name.tar.gz" "$name-linux-amd64.tar.gz" "$name-linux-arm64.tar.gz" "$deb" > SHA256SUMS
cat SHA256SUMS
