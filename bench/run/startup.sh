#!/usr/bin/env bash
# Start-up as a player meets it: exec to the end of the first frame (and the exit after it),
# headless on a started and on an empty data folder, and in a window under Xvfb; the median wall
# and CPU time of several runs, the largest resident size of one more, and the load average when
# the row was measured. Then the largest resident size of a whole ladder match played by the
# autopilot in a window (about a minute and a half of real time). The anchor beside them is an
# exec of /bin/true in the same run, which shows what the machine's load adds to any start.
# Each line ends with its goal and whether it is met.
# Usage: bench/run/startup.sh [build dir (default build/release)] [runs (default 11)]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$(cd "${1:-$here/../../build/release}" && pwd)"
runs="${2:-11}"
command -v xvfb-run >/dev/null || { echo "xvfb-run missing: tools/ensure-deps" >&2; exit 1; }
# The embedded servers' own start is measured in the last line.
source "$here/prelude.sh"
"$twang" --headless --frames 1 --data-dir "$work/data" "${closed[@]}" >/dev/null 2>&1

median() { sort -n | awk '{a[NR]=$1} END {printf "%.1f", a[int((NR+1)/2)] / 1000}'; }
verdict() {  # figure goal: "met" when figure <= goal
  awk -v f="$1" -v g="$2" 'BEGIN { print (f <= g ? "met" : "NOT met") }'
}
row() {  # label, goal in ms (or -), [--fresh DIR], command...: one line of medians
  local label=$1 goal=$2 lines ms cpu mb verdict_text="" fresh=(); shift 2
  if [ "$1" = --fresh ]; then fresh=(--fresh "$2"); shift 2; fi
  lines="$("$here/rusage.py" "${fresh[@]}" "$runs" "$@")"
  ms="$(awk '{print $1}' <<<"$lines" | median)"
  cpu="$(awk '{print $2}' <<<"$lines" | median)"
  [ ${#fresh[@]} -eq 0 ] || rm -rf "${fresh[1]}"
  /usr/bin/time -f "%M" -o "$work/rss" "$@" >/dev/null 2>&1
  mb="$(tail -1 "$work/rss" | awk '{printf "%.0f", $1 / 1024}')"
  [ "$goal" != "-" ] && verdict_text="   goal <= $goal ms: $(verdict "$ms" "$goal")"
  printf '%-44s %8s ms   cpu %7s ms   peak %5s MB   load %s%s\n' "$label" "$ms" "$cpu" "$mb" \
    "$(cut -d' ' -f1 /proc/loadavg)" "$verdict_text"
}

if [ "${TWANG_STARTUP_ROWS:-}" = window ]; then  # the window rows, run again under Xvfb
  row "window (Xvfb): exec to one frame done" 500 "$twang" --frames 1 --data-dir "$work/data" "${closed[@]}"
  row "window (Xvfb), own servers on loopback" 500 "$twang" --frames 1 --data-dir "$work/data"
  exit 0
fi
row "anchor: exec of /bin/true" - /bin/true
row "headless: exec to one frame done" 20 "$twang" --headless --frames 1 --data-dir "$work/data" "${closed[@]}"
row "headless, first start (empty data folder)" 40 --fresh "$work/first" \
  "$twang" --headless --frames 1 --data-dir "$work/first" "${closed[@]}"
TWANG_STARTUP_ROWS=window xvfb-run -a "${BASH_SOURCE[0]}" "$build" "$runs"

# Memory over a whole match in a window: every round's sky, the kill camera's zoom, the menu
# after it. The autopilot plays at the real pace, so this takes as long as the match.
cp -r "$work/data" "$work/match"
xvfb-run -a /usr/bin/time -f "%M %e %U %S" -o "$work/match.rss" \
  "$twang" --autoplay bot --seed 1 --data-dir "$work/match" "${closed[@]}" >"$work/match.out" 2>/dev/null
read -r kb secs user sys < <(tail -1 "$work/match.rss")
mb=$(awk -v k="$kb" 'BEGIN { printf "%.0f", k / 1024 }')
printf '%-44s %8s s    cpu %7s s    peak %5s MB   load %s   goal <= 120 MB: %s\n' \
  "window (Xvfb): whole ladder match" "$secs" "$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }')" \
  "$mb" "$(cut -d' ' -f1 /proc/loadavg)" "$(verdict "$mb" 120)"
