#!/bin/sh
# SPDX-License-Identifier: MIT
# A write that returns 0 moves nothing and reports no error. cardname must
# take it for a failed write rather than try again forever: on standard
# output it reports a full device and exits with 1, and on standard error it
# gives up on the diagnostic. strace makes write return 0.
set -eu
cardname=$1
command -v strace > /dev/null || { echo "strace is not installed"; exit 77; }
# LeakSanitizer cannot run under strace; a sanitizer build goes without it.
ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0
export ASAN_OPTIONS
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs cardname on empty input with write returning 0 as strace's inject
# says, and checks its standard error and exit status.
check() {
  injected=$1 expected_err=$2
  status=0
  timeout 10 strace -o /dev/null -e inject="write:retval=0:$injected" \
    "$cardname" < /dev/null > "$work/out" 2> "$work/err" || status=$?
  printf '%s' "$expected_err" > "$work/expected"
  if [ "$status" -ne 1 ] || ! cmp -s "$work/expected" "$work/err"; then
    echo "with write returning 0 ($injected): exit status $status, standard error:" >&2
    cat "$work/err" >&2
    exit 1
  fi
}

# Only the first write, the one to standard output.
check when=1 "cardname: cannot write standard output: No space left on device
"
# Every write, the diagnostic's too.
check when=1+ ""
