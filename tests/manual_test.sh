#!/bin/sh
# SPDX-License-Identifier: MIT
# Checks the manual page with both of the usual formatters, its table
# included. Each reports problems on standard error and may still exit
# with 0, so any output fails the check. Then, at 60, 80 and 100 columns,
# each formatter must show the literals a script copies whole, with single
# plain blanks, run no line past the width, warn of nothing, and hyphenate
# no word; and neither may show a no-break space (U+00A0) anywhere, which a
# reader who copies a literal would copy with it.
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
# overstrikes that make bold and underlined text are taken out. What the
# formatter warns of goes to the file warnings.
warnings=$(mktemp)
trap 'rm -f "$warnings"' EXIT
rendered() {
  case $1 in
    mandoc) mandoc -Tascii -O width="$2" "$manual" ;;
    groff) groff -man -t -ww -Tascii -P -c -rLL="$2"n "$manual" 2>> "$warnings" ;;
  esac | sed 's/.\x08//g'
}

# The page as UTF-8, as man shows it in a UTF-8 locale.
in_utf8() {
  case $1 in
    mandoc) mandoc -Tutf8 "$manual" ;;
    groff) groff -man -t -Tutf8 "$manual" 2>> "$warnings" ;;
  esac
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
no_break_space=$(printf '\302\240')
for tool in mandoc groff; do
  if in_utf8 "$tool" | grep -qF -- "$no_break_space"; then
    echo "$tool -Tutf8 shows a no-break space (U+00A0):"
    in_utf8 "$tool" | grep -F -- "$no_break_space"
    failed=1
  fi
  unbroken=$(rendered "$tool" 1000)
  for width in 60 80 100; do
    : > "$warnings"
    text=$(rendered "$tool" "$width")
    if [ -s "$warnings" ]; then
      echo "$tool at $width columns warns:"
      cat "$warnings"
      failed=1
    fi
    long=$(printf '%s\n' "$text" | awk -v width="$width" 'length($0) > width')
    if [ -n "$long" ]; then
      printf '%s at %s columns runs past the width:\n%s\n' "$tool" "$width" "$long"
      failed=1
    fi
    for literal in '"Enter a card ID from 1 to 52: "' '" of "' \
      '"Enter a card ID from 1 to 52: 55 of Spades"' \
      "cardname: 'token' is not a card ID from 1 to 52" \
      'cardname: cannot read standard input: reason' \
      'cardname: cannot write standard output: reason' 'set stty_init -echo'; do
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
