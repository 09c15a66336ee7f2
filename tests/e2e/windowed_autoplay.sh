#!/usr/bin/env bash
# A whole bot match played by the autopilot in a real window under Xvfb, from the start-up
# screens through the menu (sign-in included) to the match's summary line.
set -euo pipefail
game=${1:?usage: windowed_autoplay.sh TWANG_BINARY}
command -v xvfb-run >/dev/null || { echo "xvfb-run missing: tools/ensure-deps" >&2; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
code=0
xvfb-run -a -s "-screen 0 1280x720x24" \
  "$game" --window 800x480 --autoplay bot --seed 3 --data-dir "$work/data" \
  >"$work/out" 2>"$work/err" || code=$?
summary=$(grep '^{"result"' "$work/out" || true)
if [ "$code" -ne 0 ] || [ -z "$summary" ]; then
  echo "the windowed bot match exited $code with no summary" >&2
  tail -20 "$work/err" >&2
  exit 1
fi
echo "$summary"
