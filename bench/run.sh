#!/usr/bin/env bash
# Times cardname on one million random card IDs against cat moving the same
# answers through the same pipe, the limit that no program can beat.
#
# Usage: bench/run.sh [path/to/cardname] [runs]
#
# Both pipelines run on one CPU, chosen by BENCH_CPU (default: the last one);
# BENCH_CPU=none lets the scheduler place them. On virtual machines a wake-up
# across CPUs can cost more than the work itself, and the scheduler tends to
# keep cat's two processes together but not cardname's, so unpinned figures
# say more about the placement than about the program.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
cardname=$(realpath "${1:-$here/../build/cardname}")
runs=${2:-21}
seed=20261220
count=1000000

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# shuf reads its randomness from a stream, so a fixed stream fixes the IDs.
shuf --repeat --head-count="$count" --input-range=1-52 \
  --random-source=<(yes "$seed") > "$work/ids"

# What cardname must answer, worked out here without it.
awk 'BEGIN {
  split("Ace 2 3 4 5 6 7 8 9 10 Jack Queen King", rank, " ")
  split("Spades Hearts Diamonds Clubs", suit, " ")
  prompt = "Enter a card ID from 1 to 52: "
  ORS = ""
}
{ print prompt rank[($1 - 1) % 13 + 1] " of " suit[int(($1 - 1) / 13) + 1] "\n" }
END { print prompt }' "$work/ids" > "$work/expected"

"$cardname" < "$work/ids" > "$work/answers"
if ! cmp -s "$work/answers" "$work/expected"; then
  echo "cardname's answers differ from the expected ones" >&2
  exit 1
fi

program="$cardname < $work/ids | cat > /dev/null"
limit="cat $work/expected | cat > /dev/null"
cpu_choice=${BENCH_CPU:-$(($(nproc) - 1))}
placement="unpinned"
if [ "$cpu_choice" != none ]; then
  program="taskset -c $cpu_choice sh -c '$program'"
  limit="taskset -c $cpu_choice sh -c '$limit'"
  placement="on CPU $cpu_choice"
fi

median() {
  sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

if command -v hyperfine > /dev/null; then
  hyperfine --style basic --warmup 3 --runs "$runs" --export-json "$work/times.json" \
    "$program" "$limit" > "$work/hyperfine.log"
  medians=$(grep -o '"median": *[0-9.e+-]*' "$work/times.json" | awk '{ print $2 }')
  program_s=$(sed -n 1p <<< "$medians")
  limit_s=$(sed -n 2p <<< "$medians")
  timer="hyperfine, $runs runs each, $placement"
else
  # Alternating runs share whatever else the machine is doing.
  for _ in $(seq "$runs"); do
    for which in program limit; do
      start=$EPOCHREALTIME
      bash -c "${!which}"
      echo "$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { print b - a }')" >> "$work/$which"
    done
  done
  program_s=$(median < "$work/program")
  limit_s=$(median < "$work/limit")
  timer="plain loop, $runs alternating runs each, $placement"
fi

# The program's own CPU time, user and system, with its output discarded,
# summed over several runs because the clock counts in milliseconds.
cpu_runs=10
TIMEFORMAT='%U %S'
cpu=$( { time for _ in $(seq "$cpu_runs"); do "$cardname" < "$work/ids" > /dev/null; done; } 2>&1 )

awk -v p="$program_s" -v l="$limit_s" -v cpu="$cpu" -v n="$count" -v r="$cpu_runs" -v timer="$timer" 'BEGIN {
  split(cpu, t, " ")
  printf "IDs:                 %d (%s)\n", n, timer
  printf "cardname | cat:      %.1f ms (median)\n", p * 1000
  printf "cat | cat:           %.1f ms (median)\n", l * 1000
  printf "ratio:               %.2f\n", p / l
  printf "cardname CPU per ID: %.1f ns (user %.3f s, system %.3f s per run)\n", (t[1] + t[2]) * 1e9 / (n * r), t[1] / r, t[2] / r
}'
