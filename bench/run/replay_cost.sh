#!/usr/bin/env bash
# What recording a replay adds to a headless ladder match as a player runs it: the same seeded
# match (`twang --headless --autoplay bot`) with its replay kept and with --no-replays, in pairs
# whose order alternates, each run on a copy of one started data folder; the medians of each
# side's wall and CPU time, their ratio, the load average, and the size of the replays a minute
# of game time makes. Goals: at most 2% more time, at most 200 KB for a 60 s match.
# Usage: bench/run/replay_cost.sh [build dir (default build/release)] [pairs (default 15)]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$(cd "${1:-$here/../../build/release}" && pwd)"
pairs="${2:-15}"
source "$here/prelude.sh"
# A started data folder (age notice and consent seen), copied afresh for every run so every run
# plays the same match against the same bot level.
"$twang" --headless --autoplay bot --seed 1 --no-replays --data-dir "$work/base" "${closed[@]}" >/dev/null 2>&1

: >"$work/plain" ; : >"$work/kept"
for ((i = 0; i < pairs; i++)); do
  seed=$((i + 2))
  for side in $( ((i % 2)) && echo "kept plain" || echo "plain kept"); do
    rm -rf "$work/run" && cp -r "$work/base" "$work/run"
    extra=(); [ "$side" = plain ] && extra=(--no-replays)
    "$here/rusage.py" 1 "$twang" --headless --autoplay bot --seed "$seed" "${extra[@]}" \
      --data-dir "$work/run" "${closed[@]}" >>"$work/$side"
    if [ "$side" = kept ]; then
      for f in "$work/run/replays/"*.twreplay; do
        secs="$("$twang" --headless --replay "$f" --data-dir "$work/scratch" 2>/dev/null |
                sed -n 's/.*"game_seconds":\([0-9.]*\).*/\1/p')"
        echo "$(stat -c %s "$f") $secs" >>"$work/sizes"
      done
    fi
  done
done

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
pw="$(awk '{print $1}' "$work/plain" | median)"; pc="$(awk '{print $2}' "$work/plain" | median)"
kw="$(awk '{print $1}' "$work/kept" | median)"; kc="$(awk '{print $2}' "$work/kept" | median)"
load="$(cut -d' ' -f1 /proc/loadavg)"
awk -v pw="$pw" -v pc="$pc" -v kw="$kw" -v kc="$kc" -v load="$load" -v n="$pairs" 'BEGIN {
  over = (kw / pw - 1) * 100; overc = (kc / pc - 1) * 100
  printf "headless ladder match, %d pairs: --no-replays %.1f ms (cpu %.1f ms), replay kept %.1f ms (cpu %.1f ms)   load %s\n", n, pw / 1000, pc / 1000, kw / 1000, kc / 1000, load
  printf "medians of each side: recording adds %.2f%% time (cpu %.2f%%)\n", over, overc
}'
# Each pair plays one seed both ways, so the pair's own ratio leaves the seeds' differences out;
# the goal is judged on the median of those.
over="$(paste "$work/plain" "$work/kept" | awk '{print ($3 / $1 - 1) * 100}' | median)"
overc="$(paste "$work/plain" "$work/kept" | awk '{print ($4 / $2 - 1) * 100}' | median)"
awk -v over="$over" -v overc="$overc" -v n="$pairs" 'BEGIN {
  printf "median of the %d pairs'"'"' own ratios: recording adds %.2f%% time (cpu %.2f%%)   goal <= 2%%: %s\n", n, over, overc, (over <= 2 ? "met" : "NOT met")
}'
awk '$2 > 0 { kb = $1 / 1024 * 60 / $2; if (kb > most) most = kb } END {
  printf "a 60 s match'"'"'s replay: %.1f KB at most   goal <= 200 KB: %s\n", most, (most <= 200 ? "met" : "NOT met")
}' "$work/sizes"
