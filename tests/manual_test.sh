#!/bin/sh
# SPDX-License-Identifier: MIT
# Checks the manual page with both of the usual formatters, its table
# included. Each reports problems on standard error and may still exit
# with 0, so any output fails the check.
set -eu
manual=$1
for tool in mandoc groff; do
  command -v "$tool" > /dev/null || { echo "$tool is not installed"; exit 77; }
done
found=$( { mandoc -Tlint -W warning "$manual"; groff -man -t -ww -z "$manual"; } 2>&1) || {
  echo "$found"
  exit 1
}
if [ -n "$found" ]; then
  echo "$found"
  exit 1
fi
