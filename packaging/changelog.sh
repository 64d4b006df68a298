#!/bin/sh
# SPDX-License-Identifier: MIT
# Writes TREE/debian/changelog: one entry for VERSION, made from that
# version's items in TREE/NEWS.md, signed by the maintainer that
# TREE/debian/control names and dated by SOURCE_DATE_EPOCH, so that the
# same commit gives the same entry on any day. Where SOURCE_DATE_EPOCH is
# not set, the entry is dated by the time that TREE/NEWS.md carries: in a
# tree extracted from a release tarball, the release commit's time, since
# git archive dates every file by it, so that the same tarball gives the
# same entry without git.
#
# Usage: changelog.sh TREE VERSION
set -eu
tree=$1 version=$2
[ -n "${SOURCE_DATE_EPOCH:-}" ] || SOURCE_DATE_EPOCH=$(stat -c %Y "$tree/NEWS.md")
maintainer=$(sed -n 's/^Maintainer: //p' "$tree/debian/control")
items=$(awk -v heading="## $version (" '
  index($0, heading) == 1 { inside = 1; next }
  inside && /^## / { exit }
  inside && /^- / { print "  * " substr($0, 3); next }
  inside && /^  / { print "    " substr($0, 3) }' "$tree/NEWS.md")
[ -n "$items" ] || { echo "changelog.sh: NEWS.md has no items under '## $version (...)'" >&2; exit 1; }
cat > "$tree/debian/changelog" << END
cardname ($version-1) unstable; urgency=medium

$items

 -- $maintainer  $(date -R -u -d "@$SOURCE_DATE_EPOCH")
END
