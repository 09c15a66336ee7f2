#!/usr/bin/env bash
# Whole headless ladder matches as a player's machine runs them: one `twang --headless
# --autoplay bot` process per seed (each on its own copy of a started data folder), game seconds per wall second net
# of a one-frame run's start-up and gross (start-up included, the goal of 1000), the CPU time
# of each match and the load average as it ended; then the in-process duel bench, in the same
# run, as its anchor.
# Usage: bench/run/whole_run.sh [build dir (default build/release)] [seeds (default 8)]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${1:-$here/../../build/release}"
seeds="${2:-8}"
duel_bench="$build/bench/duel/duel_bench"
source "$here/prelude.sh"
run() { "$twang" --headless "${closed[@]}" "$@" 2>/dev/null; }

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# A data folder as a player has it after the first start; each run gets its own copy, so every
# seed plays the same first ladder match.
run --frames 1 --data-dir "$work/template" >/dev/null
fresh() { rm -rf "$1"; cp -r "$work/template" "$1"; }

# Start-up: exec to the end of one frame. One such run before every seed's run as well as five
# at the start, so the start-up taken off is measured under the same load as the matches.
startup_run() {
  local d="$work/one$1"; fresh "$d"
  "$here/rusage.py" 1 "$twang" --headless "${closed[@]}" --frames 1 --data-dir "$d" |
    awk '{print $1}' >>"$work/startups"
}
for i in 1 2 3 4 5; do startup_run "$i"; done

games=() walls=() cpus=() loads=() results=()
for s in $(seq 1 "$seeds"); do
  startup_run "s$s"
  d="$work/seed$s"; fresh "$d"
  read -r wall cpu < <("$here/rusage.py" --out "$work/line" 1 \
    "$twang" --headless "${closed[@]}" --autoplay bot --seed "$s" --data-dir "$d")
  line=$(cat "$work/line")
  walls+=("$wall"); cpus+=("$cpu"); loads+=("$(cut -d' ' -f1 /proc/loadavg)")
  games+=("$(sed -n 's/.*"game_seconds":\([0-9.]*\).*/\1/p' <<<"$line")")
  results+=("$(sed -n 's/.*"result":"\([a-z]*\)".*/\1/p' <<<"$line")")
done
startup=$(median <"$work/startups")

game_total=0 net_total=0 wall_total=0 cpu_total=0
printf '%-5s %-8s %10s %10s %10s %10s %10s %6s\n' seed result game_s wall_ms x_net x_gross cpu_ms load
for i in "${!walls[@]}"; do
  wall=${walls[$i]} game=${games[$i]}
  net=$((wall - startup)); [ "$net" -gt 0 ] || net=1
  printf '%-5s %-8s %10s %10.1f %10.0f %10.0f %10.1f %6s\n' "$((i + 1))" "${results[$i]}" "$game" \
    "$(bc -l <<<"$wall/1000")" "$(bc -l <<<"$game*1000000/$net")" "$(bc -l <<<"$game*1000000/$wall")" \
    "$(bc -l <<<"${cpus[$i]}/1000")" "${loads[$i]}"
  game_total=$(bc -l <<<"$game_total+$game"); net_total=$((net_total + net)); wall_total=$((wall_total + wall))
  cpu_total=$((cpu_total + ${cpus[$i]}))
done
printf 'start-up (exec to one frame done, median of %d): %.1f ms\n' "$(wc -l <"$work/startups")" \
  "$(bc -l <<<"$startup/1000")"
net_rate=$(bc -l <<<"$game_total*1000000/$net_total")
gross=$(bc -l <<<"$game_total*1000000/$wall_total")
goal=1000
verdict="not met"; [ "$(bc -l <<<"$gross >= $goal")" -eq 1 ] && verdict="met"
printf 'whole process: %.0f game s per wall s start-up included (%.0f net of start-up), cpu %.2f ms per game s, load %s; goal >= %d gross: %s\n' \
  "$gross" "$net_rate" "$(bc -l <<<"$cpu_total/1000/$game_total")" "$(cut -d' ' -f1 /proc/loadavg)" "$goal" "$verdict"

if [ -x "$duel_bench" ]; then
  # The duel bench's own whole match: same scenes in one process, no start-up, no menus.
  "$duel_bench" --benchmark_filter=BM_HeadlessLadderMatch --benchmark_format=console 2>/dev/null |
    awk '/BM_HeadlessLadderMatch/ {for (i = 1; i <= NF; ++i) if ($i ~ /^game_s_per_wall_s=/) {
           sub("game_s_per_wall_s=", "", $i); print "in-process duel bench: " $i " game s per wall s"}}'
fi
