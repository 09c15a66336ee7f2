#!/usr/bin/env bash
# Every speed and memory goal in one run, on one machine, each figure printed beside its
# anchor from the same run: whole headless matches, their clips, a drawn duel frame on SDL's
# software renderer, start-up and memory, twang-web against Redis, and three twang-web nodes on
# PostgreSQL against Redis. Every row carries its CPU time per request, frame, start or game
# second beside the rate, and the load average as it was measured. Ends with the goal lines
# alone. Takes about ten minutes (the windowed match plays at the real pace; 10^7 players are
# seeded).
# Usage: bench/report.sh [--netns] [build dir (default build/release)] [web seconds (default 10)]
#   --netns                runs everything in a network namespace of its own (loopback only), so
#                          no other program's ports or traffic meet the servers measured
#   TWANG_BENCH_PORTS=A-B  the ports the servers measured listen on (default 47100-47199);
#                          closed ports stand for absent servers where a run must find none
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
if [ "${1:-}" = --netns ]; then
  shift
  command -v unshare >/dev/null || { echo "unshare missing (util-linux)" >&2; exit 1; }
  # A new network namespace (in a new user namespace when not root) with only its loopback up.
  user=(); [ "$(id -u)" -eq 0 ] || user=(--user --map-root-user)
  exec unshare "${user[@]}" --net -- env TWANG_BENCH_IN_NETNS=1 \
    bash -c 'ip link set lo up && exec "$0" "$@"' "${BASH_SOURCE[0]}" "$@"
fi
build="$(cd "${1:-$here/../build/release}" && pwd)"
web_seconds="${2:-10}"
export TWANG_BENCH_PORTS="${TWANG_BENCH_PORTS:-47100-47199}"
[[ "$TWANG_BENCH_PORTS" =~ ^[0-9]+-[0-9]+$ ]] || { echo "TWANG_BENCH_PORTS is FIRST-LAST" >&2; exit 1; }
[ -x "$build/twang" ] || {
  echo "no $build/twang: cmake --preset release && cmake --build --preset release" >&2; exit 1; }

out="$(mktemp)"
trap 'rm -f "$out"' EXIT
section() { printf '\n== %s\n' "$1" | tee -a "$out"; }

section "machine"
netns="the machine's network namespace"
[ -z "${TWANG_BENCH_IN_NETNS:-}" ] || netns="a network namespace of its own"
echo "$(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg), $(date -u '+%Y-%m-%d %H:%M UTC')," \
  "ports $TWANG_BENCH_PORTS, $netns" | tee -a "$out"

section "whole headless ladder matches (anchor: the in-process duel bench)"
"$here/run/whole_run.sh" "$build" 8 | tee -a "$out"

section "one duel frame drawn at 1280x720 on the software renderer, median of 5"
duel_bench="$build/bench/duel/duel_bench"
"$duel_bench" --benchmark_filter=BM_DrawnDuelFrame --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true 2>/dev/null |
  awk -v load="$(cut -d' ' -f1 /proc/loadavg)" '$1 ~ /^BM_DrawnDuelFrame\/.*_median$/ {
         split($1, p, "/"); arrows = p[2] " stuck, " substr(p[3], 1, index(p[3], "_") - 1) " flying"
         line = sprintf("drawn frame, %-22s %6.2f ms   cpu %6.2f ms a frame   load %s", arrows, $2, $4, load)
         if (p[2] == "100") line = line sprintf("   goal <= 4 ms: %s", $2 <= 4 ? "met" : "NOT met")
         else line = line "   (anchor: the empty round)"
         print line }' | tee -a "$out"

section "clips of the replays of whole ladder matches (anchor: the same replay without --video)"
"$here/run/clip.sh" "$build" 3 | tee -a "$out"

section "start-up and memory (anchor: exec of /bin/true)"
"$here/run/startup.sh" "$build" 11 | tee -a "$out"

section "twang-web against Redis, 1M players, medians of 3 rounds"
"$here/web/load.sh" "$build" "$web_seconds" 3 | tee -a "$out"

section "twang-web on PostgreSQL: three nodes against Redis, 10M players"
"$here/web/nodes.sh" "$build" "$web_seconds" | tee -a "$out"

section "goals"
# The web lines carry their goal in a column of the table under a "goal" header.
grep -iE 'goal|^/[^ ]+\.php, ' "$out" | grep -v '^== '
