#!/bin/sh
# SPDX-License-Identifier: MIT
# Makes the release of HEAD, as committed, into the empty folder OUT:
#   cardname-V.tar.gz                 the source, as git archive gives it
#   cardname-V-linux-ARCH.tar.gz      a stripped static cardname for ARCH,
#                                     its manual page, LICENSE, README.md,
#                                     NEWS.md and examples/names.py, for
#                                     each machine below
#   cardname_V-1_amd64.deb            built by dpkg-buildpackage, tests run
#   cardname_V-1_arm64.deb            cross-built by dpkg-buildpackage -a
#   SHA256SUMS                        for all of the above
# V is the version in project() in CMakeLists.txt. Everything is built from
# the source tarball, and SOURCE_DATE_EPOCH is the commit's time. The
# script builds only with what it sets itself: it starts again with an
# environment of its own (PATH, HOME, locale, time zone, umask, and no
# flags, compilers or CMake, dpkg or tar settings of the caller's), and
# names every compiler, generator and flag it builds with. So the same
# commit gives the same files from any clone, path, umask, clock and
# caller's environment. It refuses a work tree whose tracked files have
# uncommitted changes, and a NEWS.md whose changes still stand under the
# heading "## Unreleased", and installs nothing.
#
# Usage: sh packaging/release.sh OUT
set -eu

# CARDNAME_RELEASE_ENVIRONMENT marks the run that this line started.
if [ "${CARDNAME_RELEASE_ENVIRONMENT:-}" != own ]; then
  exec env -i CARDNAME_RELEASE_ENVIRONMENT=own PATH=/usr/bin:/bin:/usr/sbin:/sbin \
    HOME=/nonexistent LC_ALL=C.UTF-8 TZ=UTC0 sh "$0" "$@"
fi
umask 022

fail() {
  echo "release.sh: $*" >&2
  exit 1
}

[ "$#" -eq 1 ] || { echo "usage: sh packaging/release.sh OUT" >&2; exit 2; }
out=$1
source=$(git -C "$(dirname "$0")" rev-parse --show-toplevel) || fail "not inside a git clone"
if git -C "$source" show HEAD:NEWS.md | grep -qx '## Unreleased'; then
  fail "NEWS.md still has the heading '## Unreleased'; make it the version's heading" \
    "'## VERSION (YYYY-MM-DD)' and commit first (HACKING.md, \"Make a release\")"
fi

# The machines, one a line: see packaging/machines for the fields.
machines=$(grep -v '^#' "$source/packaging/machines")
# The Debian packages, by architecture, and the build profiles of each.
packages="amd64:
arm64:cross,nocheck"

# Each tool, and the Debian package that has it.
tools="git:git tar:tar gzip:gzip sha256sum:coreutils cmake:cmake make:make
dpkg-buildpackage:dpkg-dev dh:debhelper"
while IFS=: read -r _ triple _; do
  tools="$tools $triple-g++:g++-$triple"
done << END
$machines
END
missing=0
for entry in $tools; do
  tool=${entry%%:*}
  if ! command -v "$tool" > /dev/null; then
    echo "release.sh: $tool is missing; it comes with the Debian package ${entry#*:}" >&2
    missing=1
  fi
done
[ "$missing" -eq 0 ] || exit 1
for package in $packages; do
  arch=${package%%:*} profiles=${package#*:}
  dpkg-checkbuilddeps -a "$arch" ${profiles:+-P "$profiles"} "$source/packaging/debian/control" ||
    fail "the Debian package for $arch cannot be built here"
done

if [ -e "$out" ] && ! [ -d "$out" ]; then
  fail "$out is not a folder"
fi
if [ -d "$out" ] && [ -n "$(ls -A "$out")" ]; then
  fail "$out is not empty; give an empty or new folder"
fi
if [ -n "$(git -C "$source" status --porcelain --untracked-files=no)" ]; then
  git -C "$source" status --short --untracked-files=no >&2
  fail "the work tree has uncommitted changes to the files above; commit them first"
fi

version=$(git -C "$source" show HEAD:CMakeLists.txt | sh "$source/packaging/version.sh") ||
  fail "no version to release"
SOURCE_DATE_EPOCH=$(git -C "$source" log -1 --format=%ct HEAD)
export SOURCE_DATE_EPOCH
mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
name=cardname-$version

echo "release.sh: $name from $(git -C "$source" rev-parse --short HEAD)"
# git archive writes its files group-writable unless told otherwise.
git -C "$source" -c tar.umask=022 archive --format=tar --prefix="$name/" HEAD |
  gzip -9n > "$out/$name.tar.gz"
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

# The static binary for one machine, its manual page and documents. The
# build's own hardening goes on top of the flags named here; the code is
# position independent, and the static link named decides whether the
# program is a PIE.
binary() {
  arch=$1 triple=$2 processor=$3 link=$4
  build=$work/build-$arch installed=$work/installed-$arch stage=$work/$name-linux-$arch
  logged "$arch" cmake -G "Unix Makefiles" -S "$tree" -B "$build" -DBUILD_TESTING=OFF \
    -DCMAKE_SYSTEM_NAME=Linux -DCMAKE_SYSTEM_PROCESSOR="$processor" \
    -DCMAKE_CXX_COMPILER="$triple-g++" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_FLAGS= -DCMAKE_CXX_FLAGS_RELEASE="-O3 -DNDEBUG" \
    -DCMAKE_EXE_LINKER_FLAGS="$link" -DCMAKE_EXE_LINKER_FLAGS_RELEASE= \
    -DCARDNAME_HARDENING=ON -DCMAKE_POSITION_INDEPENDENT_CODE=ON
  logged "$arch" cmake --build "$build" -j "$(nproc)"
  logged "$arch" cmake --install "$build" --strip --prefix "$installed"
  mkdir -p "$stage/examples"
  cp "$installed/bin/cardname" "$installed/share/man/man1/cardname.1" "$tree/LICENSE" \
    "$tree/README.md" "$tree/NEWS.md" "$stage"
  cp "$tree/examples/names.py" "$stage/examples"
  archive "$name-linux-$arch"
  echo "$name-linux-$arch.tar.gz" >> "$work/made"
}
# Read from descriptor 3, so that no command of a build reads the list.
while IFS=: read -r arch triple processor link _ <&3; do
  binary "$arch" "$triple" "$processor" "$link"
done 3<< END
$machines
END

# Each package from a tree of its own, fresh from the tarball. Parallel
# jobs change no byte of what is built.
for package in $packages; do
  arch=${package%%:*} profiles=${package#*:}
  mkdir "$work/deb-$arch"
  tar -xzf "$out/$name.tar.gz" -C "$work/deb-$arch"
  debian_tree=$work/deb-$arch/$name
  cp -R "$debian_tree/packaging/debian" "$debian_tree/debian"
  sh "$debian_tree/packaging/changelog.sh" "$debian_tree" "$version"
  logged "deb-$arch" env -C "$debian_tree" DEB_BUILD_OPTIONS="parallel=$(nproc)" \
    dpkg-buildpackage -us -uc -b -a "$arch" ${profiles:+-P"$profiles"}
  deb=cardname_$version-1_$arch.deb
  cp "$work/deb-$arch/$deb" "$out/"
  echo "$deb" >> "$work/made"
done

cd "$out"
# shellcheck disable=SC2046 # one file name a line, none with blanks
sha256sum "$name.tar.gz" $(cat "$work/made") > SHA256SUMS
cat SHA256SUMS
