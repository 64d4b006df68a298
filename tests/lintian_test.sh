#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs lintian on the package that package_test.sh built, failing on every
# tag it shows, down to the pedantic and informational ones.
set -eu
work=$1
command -v lintian > /dev/null || { echo "lintian is not installed"; exit 77; }
# Without dpkg-shlibdeps the package has no Depends, which lintian rightly
# rejects: that says nothing of the package a complete system makes.
command -v dpkg-shlibdeps > /dev/null || { echo "dpkg-shlibdeps is not installed"; exit 77; }
lintian --pedantic --display-info --fail-on error,warning,info,pedantic "$work"/cardname_*.deb
