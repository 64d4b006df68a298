#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Times cardname on ten million random card IDs against cat moving the same
# answers through the same pipe, the limit that no program can beat, and
# counts the instructions cardname spends per ID and per byte of white
# space between IDs (with perf, or with valgrind's cachegrind where perf
# cannot count).
#
# Usage: bench/run.sh [path/to/cardname] [runs]
#
# It exits with 1 when either count is over its budget below, a little above
# what the code costs now, so that a slower common path shows; the times it
# only reports. With runs 0 it times nothing, and with
# BENCH_COUNTER=cachegrind it counts with cachegrind even where perf could,
# as CI does: that count is exact and the same on a loaded machine.
#
# The pipelines are timed twice: all on one CPU, chosen by BENCH_CPU
# (default: the last one), and where the scheduler places them. On virtual
# machines a wake-up across CPUs can cost more than the work itself, and the
# scheduler tends to keep cat's two processes together but not cardname's,
# so unpinned figures say much about the placement and little about the
# program. Instruction counts hold steady where times do not.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
cardname=$(realpath "${1:-$here/../build/cardname}")
runs=${2:-11}
seed=20261220
count=10000000
cpu=${BENCH_CPU:-$(($(nproc) - 1))}
# Counted on a sample of the IDs, and on the same sample with 64 blanks and
# tabs before each ID, less a run on empty input. Measured with g++ 12 on
# x86-64 under cachegrind: 43.3 per ID and 4.0 per byte of white space.
sample=1000000
padding=64
budget_per_id=45
budget_per_blank=6
fail() {
  echo "bench/run.sh: $*" >&2
  exit 1
}

[ -x "$cardname" ] || fail "no program at $cardname; build it first"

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

# The instructions cardname spends on the input given, by the counter.
instructions_on() {
  if [ "$tool" = "perf stat -e instructions:u" ]; then
    perf stat -x, -e instructions:u -- "$cardname" < "$1" 2>&1 > /dev/null |
      awk -F, '$3 ~ /^instructions/ { print $1 }'
  else
    valgrind --tool=cachegrind --cache-sim=no --cachegrind-out-file=/dev/null \
      "$cardname" < "$1" 2>&1 > /dev/null | awk '/I *refs:/ { gsub(",", "", $NF); print $NF }'
  fi
}

if [ "$runs" -gt 0 ]; then
  echo "IDs:                  $count, median of $runs alternating runs of each pipeline"
else
  echo "IDs:                  $count, not timed"
fi
tool=$(counter)
if [ -n "$tool" ]; then
  head -n "$sample" "$ids" > "$work/sample"
  awk -v n="$padding" 'BEGIN { for (i = 0; i < n; i++) blanks = blanks (i % 2 ? "\t" : " ") }
    { print blanks $0 }' "$work/sample" > "$work/padded"
  empty=$(instructions_on /dev/null)
  plain=$(instructions_on "$work/sample")
  padded=$(instructions_on "$work/padded")
  per_id=$(awk -v a="$plain" -v e="$empty" -v n="$sample" 'BEGIN { printf "%.1f", (a - e) / n }')
  per_blank=$(awk -v p="$padded" -v a="$plain" -v n="$sample" -v b="$padding" \
    'BEGIN { printf "%.1f", (p - a) / n / b }')
  echo "instructions per ID:  $per_id ($tool on $sample IDs less empty input; budget $budget_per_id)"
  echo "per byte of blanks:   $per_blank ($padding blanks and tabs before each ID; budget $budget_per_blank)"
else
  echo "instructions:         not counted: perf cannot count them here and valgrind is not installed"
fi

# Children inherit the shell's CPU affinity, so pinning the shell pins both
# pipelines and every process in them.
if [ "$runs" -gt 0 ]; then
  all_cpus=$(taskset -pc $$ | awk '{ print $NF }')
  taskset -pc "$cpu" $$ > /dev/null
  compare "on CPU $cpu"
  taskset -pc "$all_cpus" $$ > /dev/null
  compare "unpinned"
fi

over() {
  awk -v i="$1" -v b="$2" 'BEGIN { exit !(i > b) }'
}
if [ -n "$tool" ]; then
  if over "$per_id" "$budget_per_id"; then
    fail "$per_id instructions per ID is over the budget of $budget_per_id"
  fi
  if over "$per_blank" "$budget_per_blank"; then
    fail "$per_blank instructions per byte of white space is over the budget of $budget_per_blank"
  fi
fi
