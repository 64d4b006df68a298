#!/bin/sh
# SPDX-License-Identifier: MIT
# Checks the manual page with both of the usual formatters, its table
# included. Each reports problems on standard error and may still exit
# with 0, so any output fails the check. Then, at 60, 80 and 100 columns,
# each formatter must show the literals a script copies whole, with single
# blanks, and hyphenate no word.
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

# The page as plain text, at the width given, by the formatter given; the
# overstrikes that make bold and underlined text are taken out.
rendered() {
  case $1 in
    mandoc) mandoc -Tascii -O width="$2" "$manual" ;;
    groff) groff -man -t -Tascii -P -c -rLL="$2"n "$manual" 2> /dev/null ;;
  esac | sed 's/.\x08//g'
}

# The words that a line ending in a hyphen splits, joined again with the
# hyphen kept: a word the page writes with a hyphen, such as non-blank, may
# be split there; any other was hyphenated.
split_words() {
  awk 'carried != "" { sub(/^ +/, ""); split($0, next_words, " "); print carried next_words[1] }
    { carried = "" }
    /[a-z]-$/ { carried = $NF }'
}

failed=0
for tool in mandoc groff; do
  unbroken=$(rendered "$tool" 1000)
  for width in 60 80 100; do
    text=$(rendered "$tool" "$width")
    for literal in '"Enter a card ID from 1 to 52: "' '" of "' \
      "cardname: 'token' is not a card ID from 1 to 52" \
      'cardname: cannot read standard input: reason'; do
      if ! printf '%s\n' "$text" | grep -qF -- "$literal"; then
        echo "$tool at $width columns: $literal is not shown whole"
        failed=1
      fi
    done
    for word in $(printf '%s\n' "$text" | split_words); do
      if ! printf '%s\n' "$unbroken" | grep -qF -- "$word"; then
        echo "$tool at $width columns hyphenates $word"
        failed=1
      fi
    done
  done
done
exit "$failed"
