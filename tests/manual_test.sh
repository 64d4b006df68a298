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
status=0
found=$( { mandoc -Tlint -W warning "$manual"; groff -man -t -ww -z "$manual"; } 2>&1) || status=$?
# The page carries its release date, which a clock set back, as faketime
# sets it for reprotest, takes for a date in the future.
future='WARNING: date in the future'
others=$(printf '%s\n' "$found" | grep -v "$future" || true)
if [ -n "$others" ] || { [ "$status" -ne 0 ] && [ "$found" = "$others" ]; }; then
  echo "$found"
  exit 1
fi
