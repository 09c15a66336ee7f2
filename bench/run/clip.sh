#!/usr/bin/env bash
# Clips as a player makes them: per seed, a headless ladder match leaves its replay, and
# `twang --replay FILE --video OUT.webm` makes its clip; the wall time to make the clip against
# the clip's length (goal: at most 2 wall seconds per clip second, on the software renderer),
# its CPU time beside it, and the load average; the same replay played headless without
# --video in the same run as the anchor.
# Usage: bench/run/clip.sh [build dir (default build/release)] [seeds (default 3)]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${1:-$here/../../build/release}"
seeds="${2:-3}"
command -v ffprobe >/dev/null || { echo "no ffprobe (the ffmpeg package)" >&2; exit 1; }
source "$here/prelude.sh"
"$twang" --headless "${closed[@]}" --frames 1 --data-dir "$work/template" >/dev/null 2>&1
fresh() { rm -rf "$1"; cp -r "$work/template" "$1"; }

printf '%-5s %8s %8s %10s %10s %10s %12s %12s %6s\n' \
  seed game_s clip_s wall_s anchor_s x_length cpu_s cpu_per_s load
clip_total=0 wall_total=0 cpu_total=0
for s in $(seq 1 "$seeds"); do
  fresh "$work/d$s"
  "$twang" --headless "${closed[@]}" --autoplay bot --seed "$s" --data-dir "$work/d$s" \
    >"$work/line" 2>/dev/null
  game=$(sed -n 's/.*"game_seconds":\([0-9.]*\).*/\1/p' "$work/line")
  replay=$(ls -t "$work/d$s"/replays/*.twreplay | head -1)
  read -r awall _ < <("$here/rusage.py" 1 "$twang" --headless "${closed[@]}" --replay "$replay" \
    --data-dir "$work/d$s")
  read -r wall cpu < <("$here/rusage.py" 1 "$twang" "${closed[@]}" --replay "$replay" \
    --data-dir "$work/d$s" --video "$work/clip$s.webm")
  clip=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$work/clip$s.webm")
  printf '%-5s %8.1f %8.1f %10.2f %10.2f %10.2f %12.2f %12.3f %6s\n' "$s" "$game" "$clip" \
    "$(bc -l <<<"$wall/1000000")" "$(bc -l <<<"$awall/1000000")" "$(bc -l <<<"$wall/1000000/$clip")" \
    "$(bc -l <<<"$cpu/1000000")" "$(bc -l <<<"$cpu/1000000/$clip")" "$(cut -d' ' -f1 /proc/loadavg)"
  clip_total=$(bc -l <<<"$clip_total+$clip"); wall_total=$((wall_total + wall)); cpu_total=$((cpu_total + cpu))
done
ratio=$(bc -l <<<"$wall_total/1000000/$clip_total")
verdict="NOT met"; [ "$(bc -l <<<"$ratio <= 2")" -eq 1 ] && verdict="met"
printf 'clips: %.2f wall s per clip s (%.1f s of clips), cpu %.2f s per clip s, load %s; goal <= 2: %s\n' \
  "$ratio" "$clip_total" "$(bc -l <<<"$cpu_total/1000000/$clip_total")" "$(cut -d' ' -f1 /proc/loadavg)" "$verdict"
