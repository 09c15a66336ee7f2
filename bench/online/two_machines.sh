#!/usr/bin/env bash
# An online match between two machines, for real: the servers in one network namespace, a game
# in each of two others, every game link delayed and lossy (bench/online/netns_lab.sh). Both
# games sign in, press quick match through their autopilots and play a whole match.
#
#   bench/online/two_machines.sh [BUILD_DIR] [DELAY_MS_PER_LINK] [LOSS_PERCENT]
#
# Defaults: build/release, 30 ms on each game's link (120 ms round trip between the games),
# 5% of each game's outgoing packets lost. Prints each game's summary, its measured round trip
# (GL.TimePing) and CPU per frame, and checks that the two summaries mirror each other.
# Needs root (CI runs as root); traffic stays inside the namespaces. Exit 77: cannot run here.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$(cd "${1:-$here/../../build/release}" && pwd)"
delay="${2:-30}"
loss="${3:-5}"
lab="$here/netns_lab.sh"
limit="${TWANG_MATCH_SECONDS:-300}"

[ "$(id -u)" -eq 0 ] || { echo "two_machines: needs root" >&2; exit 77; }
for tool in ip nft vde_switch wirefilter; do
  command -v "$tool" >/dev/null || { echo "two_machines: missing $tool (tools/ensure-deps)" >&2; exit 77; }
done
game="$build/twang"
services="$(find "$build" -name twang-services -type f -perm -u+x | head -n1)"
web="$(find "$build" -name twang-web -type f -perm -u+x | head -n1)"
for b in "$game" "$services" "$web"; do
  [ -x "$b" ] || { echo "two_machines: missing $b (build first)" >&2; exit 1; }
done
ip netns add twlab-probe 2>/dev/null && ip netns del twlab-probe || { echo "two_machines: no network namespaces here" >&2; exit 77; }

work="$(mktemp -d)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  "$lab" down || true
  rm -rf "$work"
}
trap cleanup EXIT

"$lab" up "$delay" "$loss"

wait_listening() {  # file -> port
  for _ in $(seq 1 100); do
    if grep -q '^listening on' "$1" 2>/dev/null; then
      sed -n 's/^listening on .*:\([0-9]*\)$/\1/p' "$1" | head -n1
      return 0
    fi
    sleep 0.1
  done
  echo "two_machines: a server did not start:" >&2; cat "$1" "$1.err" >&2 || true
  return 1
}

ip netns exec twlab-srv "$services" --host 10.231.0.1 --port 0 --db "$work/services.db" \
  --key-file "$work/services-key" >"$work/services.out" 2>"$work/services.out.err" &
pids+=($!)
sport="$(wait_listening "$work/services.out")"
pub="$("$services" --key-file "$work/services-key" --print-public-key)"
ip netns exec twlab-srv "$web" --host 10.231.0.1 --port 0 --db "$work/web.db" \
  --services-public-key "$pub" >"$work/web.out" 2>"$work/web.out.err" &
pids+=($!)
wport="$(wait_listening "$work/web.out")"

run_game() {  # host name
  local dir="$work/$2"
  mkdir -p "$dir/data"
  printf '%s\n' "pw-$2-$RANDOM$RANDOM" >"$dir/password"
  chmod 600 "$dir/password"
  local start end
  start=$(date +%s%N)
  ip netns exec "twlab-$1" bash -c 'TIMEFORMAT="%U %S"; { time "$@" >"'"$dir"'/summary" 2>"'"$dir"'/err" ; } 2>"'"$dir"'/cpu"' _ \
    timeout "$limit" "$game" --headless --autoplay quick --seed "$3" \
      --services "10.231.0.1:$sport" --web-url "http://10.231.0.1:$wport" \
      --sign-in "$2" --password-file "$dir/password" --data-dir "$dir/data" || true
  end=$(date +%s%N)
  echo $(( (end - start) / 1000000 )) >"$dir/wall_ms"
}

run_game a "north$RANDOM" 11 & pids+=($!); ga=$!
sleep 0.5
run_game b "south$RANDOM" 12 & pids+=($!); gb=$!
wait "$ga" || true
wait "$gb" || true

status=0
summaries=()
for d in "$work"/north* "$work"/south*; do
  [ -d "$d" ] || continue
  name="$(basename "$d")"
  summary="$(tail -n1 "$d/summary" 2>/dev/null || true)"
  summaries+=("$summary")
  read -r user sys <"$d/cpu" || { user=0; sys=0; }
  echo "$name: $summary"
  echo "$name: wall $(cat "$d/wall_ms") ms, cpu user ${user}s sys ${sys}s"
  [ -n "$summary" ] || { echo "$name: no summary; its log:" >&2; tail -n 30 "$d/err" "$d/data/twang.log" >&2 || true; status=1; }
done
[ "$status" -eq 0 ] || exit 1

python3 - "${summaries[@]}" <<'PY'
import json, sys
a, b = (json.loads(s) for s in sys.argv[1:3])
def frames(s):
    return max(1, round(s.get("game_seconds", 0) * 60))
for name, s in (("first", a), ("second", b)):
    print(f"{name}: mode={s.get('mode')} opponent={s.get('opponent')} result={s.get('result')} "
          f"wins={s.get('wins')} TimePing={s.get('time_ping')}")
ok = (a.get("mode") == b.get("mode") == "online"
      and a.get("wins") == list(reversed(b.get("wins", [])))
      and {a.get("result"), b.get("result")} == {"win", "loss"})
print("mirrored:", ok)
sys.exit(0 if ok else 1)
PY
