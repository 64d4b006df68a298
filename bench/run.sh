#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Times cardname on ten million random card IDs against cat moving the same
# answers through the same pipe, the limit that no program can beat, and
# counts the instructions cardname spends per ID, per byte of white space
# between IDs and per token where a tenth are rejected (with perf, or with
# valgrind's cachegrind where perf cannot count). Given a second build,
# an earlier release's say, it also times both into a file on a tmpfs, on
# the plain IDs, on IDs with 64 blanks and tabs before each and on the
# tokens with a tenth rejected, in interleaved pairs, and counts the
# second build's instructions per rejected-heavy token too.
#
# Usage: bench/run.sh [path/to/cardname] [runs] [path/to/other/cardname]
#
# It exits with 1 when any count but the rejected tokens' is over its
# budget below, a little above what the code costs now, so that input that
# users feed and that goes down a slower path shows: plain IDs, IDs on CRLF
# lines, zero-padded IDs, blanks and tabs, and runs of all six white-space
# bytes mixed; and each of the 52 card IDs on a batch of its own, against
# the per-ID budget, so that no ID alone takes a slower path that an
# average over all of them hides. The times it only reports. With runs 0 it
# times nothing, and with BENCH_COUNTER=cachegrind it counts with
# cachegrind even where perf could, as CI does: that count is exact and the
# same on a loaded machine.
#
# The pipelines are timed twice: all on one CPU, chosen by BENCH_CPU
# (default: the last one), and where the scheduler places them. On virtual
# machines a wake-up across CPUs can cost more than the work itself, and the
# scheduler tends to keep cat's two processes together but not cardname's,
# so unpinned figures say much about the placement and little about the
# program. Instruction counts hold steady where times do not. The runs into
# a file are pinned to that CPU as well; BENCH_TMPFS (default /dev/shm)
# names the tmpfs they write to.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
cardname=$(realpath "${1:-$here/../build/cardname}")
runs=${2:-11}
other=${3:+$(realpath "$3")}
seed=20261220
count=10000000
cpu=${BENCH_CPU:-$(($(nproc) - 1))}
# Counted on a sample of the IDs, and on the same sample written otherwise,
# less a run on empty input or on the plain sample. Measured on 1.4.0 with
# g++ 12 on x86-64 under cachegrind: 23.0 per ID, 2.1 per byte of blanks
# and tabs, 35.0 per ID on a CRLF line, 23.0 per zero-padded ID and 3.2 per
# byte of mixed white space.
sample=1000000
# Each card ID alone is counted too, on a batch of this many, one a line.
each_id_sample=20000
padding=64
budget_per_id=27
budget_per_blank=3
budget_per_crlf_id=38
budget_per_padded_id=27
budget_per_mixed_byte=3.6
fail() {
  echo "bench/run.sh: $*" >&2
  exit 1
}

[ -x "$cardname" ] || fail "no program at $cardname; build it first"
[ -z "$other" ] || [ -x "$other" ] || fail "no program at $3"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ids=$work/ids
expected=$work/expected

# awk's generator, seeded, gives the same IDs on every run on one machine.
awk -v seed="$seed" -v n="$count" \
  'BEGIN { srand(seed); for (i = 0; i < n; i++) print int(rand() * 52) + 1 }' > "$ids"

# What cardname must answer, worked out here without it.
awk 'BEGIN {
  split("Ace 2 3 4 5 6 7 8 9 10 Jack Queen King", rank, " ")
  split("Spades Hearts Diamonds Clubs", suit, " ")
  prompt = "Enter a card ID from 1 to 52: "
  ORS = ""
}
{ print prompt rank[($1 - 1) % 13 + 1] " of " suit[int(($1 - 1) / 13) + 1] "\n" }
END { print prompt }' "$ids" > "$expected"

"$cardname" < "$ids" > "$work/answers" || fail "cardname failed on the IDs"
cmp -s "$work/answers" "$expected" || fail "cardname's answers differ from the expected ones"
rm "$work/answers"

program() {
  "$cardname" < "$ids" | cat > /dev/null
}

limit() {
  # shellcheck disable=SC2002 # the first cat stands for cardname
  cat "$expected" | cat > /dev/null
}

# Runs the named pipeline once and appends its wall time in seconds to the
# file of the same name.
timed() {
  local start=$EPOCHREALTIME
  "$1" || fail "the $1 pipeline failed"
  awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { print b - a }' >> "$work/$1"
}

median() {
  sort -g "$1" | awk '{ v[NR] = $1 }
    END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Alternating runs share whatever else the machine is doing; the first
# round warms the caches and is not counted.
compare() {
  local placement=$1 round
  rm -f "$work/program" "$work/limit"
  for round in $(seq 0 "$runs"); do
    timed program
    timed limit
    if [ "$round" -eq 0 ]; then
      rm "$work/program" "$work/limit"
    fi
  done
  awk -v p="$(median "$work/program")" -v l="$(median "$work/limit")" -v where="$placement" \
    'BEGIN { printf "%-21s cardname | cat %6.1f ms, cat | cat %6.1f ms, ratio %.2f\n",
             where ":", p * 1000, l * 1000, p / l }'
}

# The tool that counts instructions: perf where the machine has hardware
# counters, else valgrind's cachegrind (I refs); none where neither can.
counter() {
  if [ "${BENCH_COUNTER:-}" != cachegrind ] && command -v perf > /dev/null &&
    perf stat -x, -e instructions:u -- true 2>&1 | grep -q '^[0-9]'; then
    echo "perf stat -e instructions:u"
  elif command -v valgrind > /dev/null; then
    echo "valgrind --tool=cachegrind, I refs"
  fi
}

# The instructions the program given spends on the input given, by the
# counter.
instructions_on() {
  if [ "$tool" = "perf stat -e instructions:u" ]; then
    perf stat -x, -e instructions:u -- "$1" < "$2" 2>&1 > /dev/null |
      awk -F, '$3 ~ /^instructions/ { print $1 }'
  else
    valgrind --tool=cachegrind --cache-sim=no --cachegrind-out-file=/dev/null \
      "$1" < "$2" 2>&1 > /dev/null | awk '/I *refs:/ { gsub(",", "", $NF); print $NF }'
  fi
}

# The instructions per token that the program given spends on the tokens
# with a tenth rejected, less a run on empty input.
per_rejecting_token() {
  local empty all
  empty=$(instructions_on "$1" /dev/null)
  all=$(instructions_on "$1" "$work/rejecting")
  awk -v a="$all" -v e="$empty" -v n="$sample" 'BEGIN { printf "%.1f", (a - e) / n }'
}

if [ "$runs" -gt 0 ]; then
  echo "IDs:                  $count, median of $runs alternating runs of each pipeline"
else
  echo "IDs:                  $count, not timed"
fi
# The sample; the same IDs with blanks and tabs before each, on CRLF lines,
# zero-padded to two digits, and with a run of 1 to 16 white-space bytes of
# all six kinds before each; and as many tokens with a tenth of them
# rejected: 0, 53, a word, or a sign with no digits.
head -n "$sample" "$ids" > "$work/sample"
awk -v n="$padding" 'BEGIN { for (i = 0; i < n; i++) blanks = blanks (i % 2 ? "\t" : " ") }
  { print blanks $0 }' "$work/sample" > "$work/padded"
awk '{ printf "%s\r\n", $0 }' "$work/sample" > "$work/crlf"
awk '{ printf "%02d\n", $0 }' "$work/sample" > "$work/zero-padded"
awk -v seed="$seed" 'BEGIN { srand(seed + 2); kinds = " \t\n\v\f\r" }
  { run = ""; for (n = int(rand() * 16) + 1; n > 0; n--) run = run substr(kinds, int(rand() * 6) + 1, 1)
    print run $0 }' "$work/sample" > "$work/mixed"
awk -v seed="$seed" 'BEGIN { srand(seed + 1); split("0 53 x -", bad, " ") }
  { print rand() < 0.1 ? bad[int(rand() * 4) + 1] : $0 }' "$work/sample" > "$work/rejecting"
# The instructions per unit that the count given spends above the base.
per_unit() {
  awk -v a="$1" -v base="$2" -v n="$3" 'BEGIN { printf "%.1f", (a - base) / n }'
}
# Each card ID's instructions per ID on a batch of that ID alone, into the
# file each-id, a line "ID count" each; as many counters at once as there
# are CPUs, since the counts do not depend on the load.
count_each_id() {
  local id
  for id in $(seq 1 52); do
    (
      awk -v id="$id" -v n="$each_id_sample" 'BEGIN { for (i = 0; i < n; i++) print id }' \
        > "$work/id-$id"
      per_unit "$(instructions_on "$cardname" "$work/id-$id")" "$empty" "$each_id_sample" \
        > "$work/count-$id"
    ) &
    [ "$(jobs -rp | wc -l)" -lt "$(nproc)" ] || wait -n
  done
  wait
  for id in $(seq 1 52); do
    [ -s "$work/count-$id" ] || fail "ID $id alone could not be counted"
    echo "$id $(cat "$work/count-$id")"
  done > "$work/each-id"
}
tool=$(counter)
if [ -n "$tool" ]; then
  empty=$(instructions_on "$cardname" /dev/null)
  plain=$(instructions_on "$cardname" "$work/sample")
  per_id=$(per_unit "$plain" "$empty" "$sample")
  per_blank=$(per_unit "$(instructions_on "$cardname" "$work/padded")" "$plain" \
    $((sample * padding)))
  per_crlf_id=$(per_unit "$(instructions_on "$cardname" "$work/crlf")" "$empty" "$sample")
  per_padded_id=$(per_unit "$(instructions_on "$cardname" "$work/zero-padded")" "$empty" \
    "$sample")
  mixed_bytes=$(($(wc -c < "$work/mixed") - $(wc -c < "$work/sample")))
  per_mixed_byte=$(per_unit "$(instructions_on "$cardname" "$work/mixed")" "$plain" \
    "$mixed_bytes")
  echo "instructions per ID:  $per_id ($tool on $sample IDs less empty input; budget $budget_per_id)"
  echo "per byte of blanks:   $per_blank ($padding blanks and tabs before each ID; budget $budget_per_blank)"
  echo "per ID on CRLF lines: $per_crlf_id (budget $budget_per_crlf_id)"
  echo "per zero-padded ID:   $per_padded_id (07 for 7; budget $budget_per_padded_id)"
  echo "per byte, mixed:      $per_mixed_byte (1 to 16 of all six white-space bytes before" \
    "each ID; budget $budget_per_mixed_byte)"
  echo "per token, 10% bad:   $(per_rejecting_token "$cardname")${other:+, the other build $(per_rejecting_token "$other")}"
  count_each_id
  worst_id=$(sort -k2 -g "$work/each-id" | tail -n 1)
  echo "per ID, each alone:   ${worst_id#* } at most, for ID ${worst_id%% *} ($each_id_sample of" \
    "each ID on its own, one a line; budget $budget_per_id for each)"
else
  echo "instructions:         not counted: perf cannot count them here and valgrind is not installed"
fi

# Runs both builds on the input given into a file on the tmpfs, in
# alternating pairs after one that warms the caches, and prints the median
# of their times and of the ratio of each pair.
into_file() {
  local input=$1 round
  rm -f "$work/pairs"
  for round in $(seq 0 "$runs"); do
    local a b c
    a=$EPOCHREALTIME
    "$cardname" < "$input" > "$tmpfs/answers" 2> /dev/null || fail "cardname failed on $input"
    b=$EPOCHREALTIME
    "$other" < "$input" > "$tmpfs/answers" 2> /dev/null || fail "$other failed on $input"
    c=$EPOCHREALTIME
    [ "$round" -eq 0 ] || awk -v a="$a" -v b="$b" -v c="$c" 'BEGIN { print b - a, c - b }' >> "$work/pairs"
  done
  awk -v name="$(basename "$input"):" '{ mine[NR] = $1; theirs[NR] = $2; ratio[NR] = $1 / $2 }
    function median(v,   n, i, j, t) {
      n = NR
      for (i = 2; i <= n; i++) for (j = i; j > 1 && v[j - 1] > v[j]; j--) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
      return (n % 2) ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
    }
    END { printf "into a file, %-10s this %6.1f ms, other %6.1f ms, ratio %.2f\n",
          name, median(mine) * 1000, median(theirs) * 1000, median(ratio) }' "$work/pairs"
}

# Children inherit the shell's CPU affinity, so pinning the shell pins both
# pipelines and every process in them.
if [ "$runs" -gt 0 ]; then
  all_cpus=$(taskset -pc $$ | awk '{ print $NF }')
  taskset -pc "$cpu" $$ > /dev/null
  compare "on CPU $cpu"
  if [ -n "$other" ]; then
    tmpfs=$(mktemp -d "${BENCH_TMPFS:-/dev/shm}/cardname-bench.XXXXXX")
    trap 'rm -rf "$work" "$tmpfs"' EXIT
    echo "other build:          $other, median of $runs interleaved pairs, pinned"
    for input in "$ids" "$work/padded" "$work/rejecting"; do
      into_file "$input"
    done
  fi
  taskset -pc "$all_cpus" $$ > /dev/null
  compare "unpinned"
fi

over() {
  awk -v i="$1" -v b="$2" 'BEGIN { exit !(i > b) }'
}
if [ -n "$tool" ]; then
  failed=0
  while read -r figure budget what; do
    if over "$figure" "$budget"; then
      echo "bench/run.sh: $figure instructions $what is over the budget of $budget" >&2
      failed=1
    fi
  done << END
$per_id $budget_per_id per ID
$per_blank $budget_per_blank per byte of blanks and tabs
$per_crlf_id $budget_per_crlf_id per ID on a CRLF line
$per_padded_id $budget_per_padded_id per zero-padded ID
$per_mixed_byte $budget_per_mixed_byte per byte of mixed white space
$(awk -v b="$budget_per_id" '{ print $2, b, "per ID on a batch of ID " $1 " alone" }' "$work/each-id")
END
  exit "$failed"
fi
