#!/usr/bin/env bash
# An online match between two machines, for real: the servers in one network namespace, a game
# in each of two others, every game link delayed and lossy (bench/online/netns_lab.sh). Both
# games sign in, press quick match through their autopilots and play a whole match.
#
#   bench/online/two_machines.sh [BUILD_DIR] [DELAY_MS_PER_LINK|loopback] [LOSS_PERCENT]
#
# Defaults: build/release, 30 ms on each game's link (120 ms round trip between the games),
# 5% of each game's outgoing packets lost. "loopback" plays the same match on 127.0.0.1 with no
# namespaces, as the anchor. Prints each game's summary, the round trip it measured
# (GL.TimePing), the one-way delay of its "2:" and "1:" messages through the relay (p50/p99,
# from both games' traced logs) and its CPU per frame beside a bot match's, and checks that the
# two summaries mirror each other. Namespaces need root (CI runs as root); traffic stays inside
# them. Exit 77: cannot run here.
#
# TWANG_BLACKOUT_SECONDS=N cuts the first game's link completely (nftables drops everything in
# and out, and tells no one) for N seconds, a few seconds into its duel; the match must still
# end with one result on both screens.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$(cd "${1:-$here/../../build/release}" && pwd)"
delay="${2:-30}"
loss="${3:-5}"
lab="$here/netns_lab.sh"
# A lab of this run's own, so that two runs on one machine never share namespaces.
export TWANG_LAB="tl$(( $$ % 100000 ))"
limit="${TWANG_MATCH_SECONDS:-300}"
blackout="${TWANG_BLACKOUT_SECONDS:-0}"
case "$blackout" in *[!0-9.]*|'') echo "two_machines: TWANG_BLACKOUT_SECONDS is a number" >&2; exit 2 ;; esac

loopback=0
[ "$delay" = loopback ] && loopback=1
if [ "$loopback" -eq 0 ]; then
  [ "$(id -u)" -eq 0 ] || { echo "two_machines: needs root" >&2; exit 77; }
  for tool in ip nft vde_switch wirefilter; do
    command -v "$tool" >/dev/null || { echo "two_machines: missing $tool (tools/ensure-deps)" >&2; exit 77; }
  done
fi
game="$build/twang"
services="$build/server/services/twang-services"
web="$build/server/web/twang-web"
for b in "$game" "$services" "$web"; do
  [ -x "$b" ] || { echo "two_machines: missing $b (build first)" >&2; exit 1; }
done
if [ "$loopback" -eq 0 ]; then
  ip netns add "$TWANG_LAB-probe" 2>/dev/null && ip netns del "$TWANG_LAB-probe" ||
    { echo "two_machines: no network namespaces here" >&2; exit 77; }
fi

work="$(mktemp -d)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  [ "$loopback" -eq 1 ] || "$lab" down || true
  # TWANG_KEEP=DIR keeps the games' and servers' logs there, to see why a run went wrong.
  [ -z "${TWANG_KEEP:-}" ] || { mkdir -p "$TWANG_KEEP" && cp -r "$work"/. "$TWANG_KEEP"/ || true; }
  rm -rf "$work"
}
trap cleanup EXIT

if [ "$loopback" -eq 1 ]; then
  srv_host=127.0.0.1
  in_ns() { shift; "$@"; }
else
  "$lab" up "$delay" "$loss"
  srv_host=10.231.0.1
  in_ns() { local n=$1; shift; ip netns exec "$TWANG_LAB-$n" "$@"; }
fi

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

in_ns srv "$services" --host "$srv_host" --port 0 --db "$work/services.db" \
  --key-file "$work/services-key" >"$work/services.out" 2>"$work/services.out.err" &
pids+=($!)
sport="$(wait_listening "$work/services.out")"
pub="$("$services" --key-file "$work/services-key" --print-public-key)"
in_ns srv "$web" --host "$srv_host" --port 0 --db "$work/web.db" \
  --services-public-key "$pub" >"$work/web.out" 2>"$work/web.out.err" &
pids+=($!)
wport="$(wait_listening "$work/web.out")"

run_game() {  # host name seed [mode]
  local dir="$work/$2" mode="${4:-quick}"
  mkdir -p "$dir/data"
  printf '%s\n' "pw-$2-$RANDOM$RANDOM" >"$dir/password"
  chmod 600 "$dir/password"
  local start end
  start=$(date +%s%N)
  in_ns "$1" bash -c 'TIMEFORMAT="%U %S"; { time "$@" >"'"$dir"'/summary" 2>"'"$dir"'/err" ; } 2>"'"$dir"'/cpu"' _ \
    timeout "$limit" "$game" --headless --autoplay "$mode" --seed "$3" --net-trace \
      --services "$srv_host:$sport" --web-url "http://$srv_host:$wport" \
      --sign-in "$2" --password-file "$dir/password" --data-dir "$dir/data" || true
  end=$(date +%s%N)
  echo $(( (end - start) / 1000000 )) >"$dir/wall_ms"
}

north="north$RANDOM"
run_game a "$north" 11 & pids+=($!); ga=$!
sleep 0.5
run_game b "south$RANDOM" 12 & pids+=($!); gb=$!
if [ "$blackout" != 0 ] && [ "$loopback" -eq 0 ]; then
  # Into the duel (its first traced message, then 4 s), the first game's link goes dark.
  for _ in $(seq 1 1200); do
    grep -q '^net send' "$work/$north/data/twang.log" 2>/dev/null && break
    sleep 0.1
  done
  sleep 4
  in_ns a nft -f - <<NFT
table inet ${TWANG_LAB}dark {
  chain in { type filter hook input priority -10; policy drop; }
  chain out { type filter hook output priority -10; policy drop; }
}
NFT
  echo "blackout: $north's link dark at $(date +%T.%N | cut -c1-12) for ${blackout}s"
  sleep "$blackout"
  in_ns a nft delete table inet "${TWANG_LAB}dark"
  echo "blackout: $north's link back at $(date +%T.%N | cut -c1-12)"
fi
wait "$ga" || true
wait "$gb" || true
# The anchor of the frame cost: a ladder-bot match of the same game, same link, alone.
run_game a "bot$RANDOM" 13 bot

status=0
summaries=()
for d in "$work"/north* "$work"/south* "$work"/bot*; do
  [ -d "$d" ] || continue
  name="$(basename "$d")"
  summary="$(tail -n1 "$d/summary" 2>/dev/null || true)"
  summaries+=("$summary")
  read -r user sys <"$d/cpu" || { user=0; sys=0; }
  echo "$name: $summary"
  echo "$name: wall $(cat "$d/wall_ms") ms, cpu user ${user}s sys ${sys}s"
  echo "$user $sys" >"$d/cpu_total"
  case "$summary" in
    *'"result":"win"'*|*'"result":"loss"'*) ;;
    *) echo "$name: no result; its log:" >&2; grep -v '^net ' "$d/err" | tail -n 30 >&2 || true; status=1 ;;
  esac
done
[ "$status" -eq 0 ] || exit 1

python3 - "$work" <<'PY'
import glob, json, os, sys
work = sys.argv[1]
def game(prefix):
    d = glob.glob(os.path.join(work, prefix + "*"))[0]
    s = json.loads(open(os.path.join(d, "summary")).read().strip().splitlines()[-1])
    user, sys_ = (float(x) for x in open(os.path.join(d, "cpu_total")).read().split())
    log = open(os.path.join(d, "data", "twang.log"), errors="replace").read().splitlines()
    return d, s, user + sys_, log
def pct(v, p):
    v = sorted(v)
    return v[min(len(v) - 1, int(p / 100 * len(v)))] if v else float("nan")
def traced(log, way):
    out = []
    for line in log:
        parts = line.split(" ", 4)
        if len(parts) == 5 and parts[0] == "net" and parts[1] == way:
            out.append((int(parts[2]), parts[4]))
    return out
def one_way(sender, receiver, kind):
    # Each received message is matched with the earliest unmatched send of the same text.
    sent = {}
    for t, text in traced(sender, "send"):
        if text.startswith(kind):
            sent.setdefault(text, []).append(t)
    delays = []
    for t, text in traced(receiver, "recv"):
        if text.startswith(kind) and sent.get(text):
            delays.append((t - sent[text].pop(0)) / 1000.0)
    return delays
(da, a, cpu_a, log_a), (db, b, cpu_b, log_b) = game("north"), game("south")
_, bot, cpu_bot, _ = game("bot")
for name, s, cpu in (("first", a, cpu_a), ("second", b, cpu_b), ("bot match", bot, cpu_bot)):
    # The whole process's CPU over the match's frames (60 a game second): start-up, menus and
    # waits included, so it is an upper bound of a duel frame's cost.
    frames = max(1.0, s.get("game_seconds", 0) * 60)
    print(f"{name}: mode={s.get('mode')} opponent={s.get('opponent')} result={s.get('result')} "
          f"wins={s.get('wins')} refused kills={s.get('refused_kills')} "
          f"GL.TimePing={s.get('time_ping', 0) * 1000:.0f} ms "
          f"cpu={cpu:.2f} s, per match frame={cpu / frames * 1000:.3f} ms")
for name, log in (("first", log_a), ("second", log_b)):
    lost = sum("services: connection lost" in line for line in log)
    if lost:
        print(f"{name}: its services link dropped {lost} time(s) and came back to the room")
for kind in ("2:", "1:"):
    d = one_way(log_a, log_b, kind) + one_way(log_b, log_a, kind)
    print(f"one-way {kind} through the relay: n={len(d)} p50={pct(d, 50):.1f} ms p99={pct(d, 99):.1f} ms")
ok = (a.get("mode") == b.get("mode") == "online"
      and a.get("wins") == list(reversed(b.get("wins", [])))
      and {a.get("result"), b.get("result")} == {"win", "loss"})
print("mirrored:", ok)
# Honest games take each other's every kill.
honest = a.get("refused_kills") == 0 and b.get("refused_kills") == 0
print("no kill refused:", honest)
ok = ok and honest
sys.exit(0 if ok else 1)
PY
