#!/usr/bin/env bash
# Start-up as a player meets it: exec to the end of the first frame (and the exit after it),
# headless and in a window under Xvfb, median of several runs on a started data folder, with
# the largest resident size of the windowed run. The anchor beside them is an exec of
# /bin/true in the same run, which shows what the machine's load adds to any start.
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
report() {  # label, then the lines of measure.sh
  local lines; lines="$(cat)"
  printf '%-44s %8s ms   peak %6.0f MB\n' "$1" "$(awk '{print $1}' <<<"$lines" | median)" \
    "$(awk '{print $2}' <<<"$lines" | sort -n | tail -1 | awk '{print $1 / 1024}')"
}

"$work/measure.sh" /bin/true | report "anchor: exec of /bin/true"
"$work/measure.sh" "$twang" --headless --frames 1 --data-dir "$work/data" "${closed[@]}" |
  report "headless: exec to one frame done"
xvfb-run -a "$work/measure.sh" "$twang" --frames 1 --data-dir "$work/data" "${closed[@]}" |
  report "window (Xvfb): exec to one frame done"
xvfb-run -a "$work/measure.sh" "$twang" --frames 1 --data-dir "$work/data" |
  report "window (Xvfb), own servers on loopback"
