#!/usr/bin/env bash
# Start-up as a player meets it: exec to the end of the first frame (and the exit after it),
# headless and in a window under Xvfb, median of several runs on a started data folder, with
# the largest resident size of each; then the largest resident size of a whole ladder match
# played by the autopilot in a window (about a minute and a half of real time). The anchor
# beside them is an exec of /bin/true in the same run, which shows what the machine's load
# adds to any start. Each line ends with its goal and whether it is met.
# Usage: bench/run/startup.sh [build dir (default build/release)] [runs (default 7)]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$(cd "${1:-$here/../../build/release}" && pwd)"
runs="${2:-7}"
twang="$build/twang"
[ -x "$twang" ] || { echo "no $twang: cmake --preset release && cmake --build --preset release" >&2; exit 1; }
command -v xvfb-run >/dev/null || { echo "xvfb-run missing: tools/ensure-deps" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# No config file and closed ports for the web server and the services, so no run meets a game
# the developer is playing; the embedded servers' own start is measured in the last line.
closed=(--web-url http://127.0.0.1:9 --services 127.0.0.1:9)
XDG_CONFIG_HOME="$work/noconfig" "$twang" --headless --frames 1 --data-dir "$work/data" "${closed[@]}" \
  >/dev/null 2>&1

cat >"$work/measure.sh" <<INNER
#!/usr/bin/env bash
# One line per run: wall microseconds and peak resident kilobytes.
now() { echo "\${EPOCHREALTIME/./}"; }
for i in \$(seq 1 $runs); do
  t0=\$(now); /usr/bin/time -f "%M" -o "$work/rss" env XDG_CONFIG_HOME="$work/noconfig" "\$@" >/dev/null 2>&1; t1=\$(now)
  echo "\$((t1 - t0)) \$(tail -1 "$work/rss")"
done
INNER
chmod +x "$work/measure.sh"

median() { sort -n | awk '{a[NR]=$1} END {printf "%.1f", a[int((NR+1)/2)] / 1000}'; }
verdict() {  # figure goal: "met" when figure <= goal
  awk -v f="$1" -v g="$2" 'BEGIN { print (f <= g ? "met" : "NOT met") }'
}
report() {  # label, goal in ms (or -), then the lines of measure.sh
  local lines ms mb goal=""; lines="$(cat)"
  ms="$(awk '{print $1}' <<<"$lines" | median)"
  mb="$(awk '{print $2}' <<<"$lines" | sort -n | tail -1 | awk '{printf "%.0f", $1 / 1024}')"
  [ "$2" != "-" ] && goal="   goal <= $2 ms: $(verdict "$ms" "$2")"
  printf '%-44s %8s ms   peak %6s MB%s\n' "$1" "$ms" "$mb" "$goal"
}

"$work/measure.sh" /bin/true | report "anchor: exec of /bin/true" -
"$work/measure.sh" "$twang" --headless --frames 1 --data-dir "$work/data" "${closed[@]}" |
  report "headless: exec to one frame done" 50
xvfb-run -a "$work/measure.sh" "$twang" --frames 1 --data-dir "$work/data" "${closed[@]}" |
  report "window (Xvfb): exec to one frame done" 500
xvfb-run -a "$work/measure.sh" "$twang" --frames 1 --data-dir "$work/data" |
  report "window (Xvfb), own servers on loopback" 500

# Memory over a whole match in a window: every round's sky, the kill camera's zoom, the menu
# after it. The autopilot plays at the real pace, so this takes as long as the match.
cp -r "$work/data" "$work/match"
xvfb-run -a /usr/bin/time -f "%M %e" -o "$work/match.rss" env XDG_CONFIG_HOME="$work/noconfig" \
  "$twang" --autoplay bot --seed 1 --data-dir "$work/match" "${closed[@]}" >"$work/match.out" 2>/dev/null
read -r kb secs < <(tail -1 "$work/match.rss")
mb=$(awk -v k="$kb" 'BEGIN { printf "%.0f", k / 1024 }')
printf '%-44s %8s s    peak %6s MB   goal <= 120 MB: %s\n' "window (Xvfb): whole ladder match" "$secs" \
  "$mb" "$(verdict "$mb" 120)"
