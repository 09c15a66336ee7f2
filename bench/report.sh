#!/usr/bin/env bash
# Every speed and memory goal in one run, on one machine, each figure printed beside its
# anchor from the same run: whole headless matches, a drawn duel frame on SDL's software
# renderer, start-up and memory, and twang-web against Redis. Ends with the goal lines alone.
# Takes about ten minutes (the windowed match plays at the real pace; 10^7 players are seeded).
# Usage: bench/report.sh [build dir (default build/release)] [web seconds (default 10)]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$(cd "${1:-$here/../build/release}" && pwd)"
web_seconds="${2:-10}"
[ -x "$build/twang" ] || {
  echo "no $build/twang: cmake --preset release && cmake --build --preset release" >&2; exit 1; }

out="$(mktemp)"
trap 'rm -f "$out"' EXIT
section() { printf '\n== %s\n' "$1" | tee -a "$out"; }

section "machine"
echo "$(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg), $(date -u '+%Y-%m-%d %H:%M UTC')" | tee -a "$out"

section "whole headless ladder matches (anchor: the in-process duel bench)"
"$here/run/whole_run.sh" "$build" 8 | tee -a "$out"

section "one duel frame drawn at 1280x720 on the software renderer, median of 5"
duel_bench="$build/bench/duel/duel_bench"
"$duel_bench" --benchmark_filter=BM_DrawnDuelFrame --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true 2>/dev/null |
  awk '$1 ~ /^BM_DrawnDuelFrame\/.*_median$/ {
         split($1, p, "/"); arrows = p[2] " stuck, " substr(p[3], 1, index(p[3], "_") - 1) " flying"
         line = sprintf("drawn frame, %-22s %6.2f ms", arrows, $2)
         if (p[2] == "100") line = line sprintf("   goal <= 4 ms: %s", $2 <= 4 ? "met" : "NOT met")
         else line = line "   (anchor: the empty round)"
         print line }' | tee -a "$out"

section "start-up and memory (anchor: exec of /bin/true)"
"$here/run/startup.sh" "$build" 7 | tee -a "$out"

section "twang-web against Redis, 1M players"
"$here/web/load.sh" "$build" "$web_seconds" | tee -a "$out"

section "twang-web on PostgreSQL: three nodes against Redis, 10M players"
"$here/web/nodes.sh" "$build" "$web_seconds" | tee -a "$out"

section "goals"
# The web lines carry their goal in a column of the table under a "goal" header.
grep -iE 'goal|^/[^ ]+\.php, ' "$out" | grep -v '^== '
