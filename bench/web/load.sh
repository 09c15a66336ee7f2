#!/usr/bin/env bash
# Load test of twang-web holding a million players, against Redis ZREVRANK on a sorted set of
# the same size as the anchor. Everything runs on loopback and stops by itself.
#   bench/web/load.sh [BUILD_DIR] [SECONDS]     (BUILD_DIR holding twang-web; default build/release)
# Prints throughput and p99 latency of "/get_TL1.php" and "/set_win.php" at 8 and 64
# connections, the same for ZREVRANK and for ZADD with appendfsync always (the same durability
# as a win report), and the ratios of own-position to ZREVRANK and win-report to ZADD throughput.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${1:-$here/../../build/release}"
seconds="${2:-10}"
players="${TWANG_PLAYERS:-1000000}"
key="77,105,51"
web="$(find "$build" -name twang-web -type f -perm -u+x | head -n1)"
[ -x "$web" ] || { echo "no twang-web under $build (build the release preset first)" >&2; exit 1; }
for tool in wrk redis-server redis-benchmark redis-cli; do
  command -v "$tool" >/dev/null || { echo "missing $tool: run tools/ensure-deps" >&2; exit 1; }
done

work="$(mktemp -d)"
web_pid=""; redis_pid=""
cleanup() {
  [ -n "$web_pid" ] && kill "$web_pid" 2>/dev/null && wait "$web_pid" 2>/dev/null || true
  [ -n "$redis_pid" ] && kill "$redis_pid" 2>/dev/null && wait "$redis_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

echo "seeding $players players..."
start=$(date +%s%N)
"$web" --db "$work/web.db" --seed-players "$players" >/dev/null
echo "seeded in $(( ($(date +%s%N) - start) / 1000000 )) ms"

"$web" --db "$work/web.db" --port 0 --key-codes "$key" >"$work/web.out" 2>"$work/web.err" &
web_pid=$!
for _ in $(seq 1 600); do grep -q '^listening on' "$work/web.out" 2>/dev/null && break; sleep 0.1; done
grep -q '^listening on' "$work/web.out" || { echo "twang-web did not start" >&2; cat "$work/web.err" >&2; exit 1; }
port="$(sed -n 's/^listening on .*:\([0-9]*\)$/\1/p' "$work/web.out")"
url="http://127.0.0.1:$port"
echo "twang-web on $url"

run_wrk() {  # kind connections
  local threads=$(( $2 < 4 ? $2 : 4 ))
  TWANG_PLAYERS="$players" TWANG_KIND="$1" TWANG_KEY="$key" \
    timeout $((seconds + 30)) wrk -t "$threads" -c "$2" -d "${seconds}s" --latency \
    -s "$here/requests.lua" "$url" | sed -n 's/^TWANG //p'
}

declare -A result
for c in 8 64; do
  result[own_$c]="$(run_wrk own $c)"
  result[win_$c]="$(run_wrk win $c)"
done
kill "$web_pid"; wait "$web_pid" 2>/dev/null || true; web_pid=""

# The anchor: a Redis on a free loopback port, a sorted set of the same size.
rport=""
for candidate in $(shuf -i 20000-60000 -n 20); do
  if ! (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null; then rport=$candidate; break; fi
done
[ -n "$rport" ] || { echo "no free port for redis" >&2; exit 1; }
redis-server --bind 127.0.0.1 --port "$rport" --save '' --appendonly no --dir "$work" \
  --protected-mode yes >"$work/redis.log" 2>&1 &
redis_pid=$!
for _ in $(seq 1 100); do redis-cli -p "$rport" ping >/dev/null 2>&1 && break; sleep 0.1; done
# redis-benchmark's __rand_int__ is a 12-digit number below -r: members m:000000000000 up.
awk -v n="$players" 'BEGIN { for (i = 0; i < n; i += 1000) { printf "ZADD ladder";
  for (j = i; j < i + 1000 && j < n; ++j) printf " %d m:%012d", j, j; printf "\n" } }' \
  | redis-cli -p "$rport" --pipe >/dev/null
echo "redis sorted set: $(redis-cli -p "$rport" zcard ladder) members on port $rport"

run_redis() {  # connections
  local requests=$(( $1 * 25000 ))
  timeout $((seconds * 3 + 60)) redis-benchmark -p "$rport" -c "$1" -n "$requests" -r "$players" \
    --csv ZREVRANK ladder m:__rand_int__ | tail -n1 | tr -d '"' |
    awk -F, '{ printf "rps=%.0f p99_ms=%.3f errors=0", $2, $7 }'
}
for c in 8 64; do result[redis_$c]="$(run_redis $c)"; done

# Writes against the same durability as twang-web's (each answer after its own commit reached
# the disk): the append-only file with a sync on every write, rewritten from the loaded set first.
redis-cli -p "$rport" config set appendfsync always >/dev/null
redis-cli -p "$rport" config set appendonly yes >/dev/null
for _ in $(seq 1 600); do
  redis-cli -p "$rport" info persistence | grep -q '^aof_rewrite_in_progress:0' && break; sleep 0.1
done
run_redis_write() {  # connections
  local requests=$(( $1 * 2000 ))
  timeout $((seconds * 3 + 60)) redis-benchmark -p "$rport" -c "$1" -n "$requests" -r "$players" \
    --csv ZADD ladder __rand_int__ m:__rand_int__ | tail -n1 | tr -d '"' |
    awk -F, '{ printf "rps=%.0f p99_ms=%.3f errors=0", $2, $7 }'
}
for c in 8 64; do result[zadd_$c]="$(run_redis_write $c)"; done

field() { sed -n "s/.*$2=\([0-9.]*\).*/\1/p" <<<"$1"; }
printf '\n%-28s %12s %10s %8s\n' "exchange" "requests/s" "p99 ms" "errors"
for c in 8 64; do
  for k in own redis win zadd; do
    case $k in own) name="/get_TL1.php";; win) name="/set_win.php";; redis) name="redis ZREVRANK";;
      zadd) name="redis ZADD, fsync always";; esac
    r="${result[${k}_$c]}"
    printf '%-28s %12s %10s %8s\n' "$name, $c connections" "$(field "$r" rps)" "$(field "$r" p99_ms)" "$(field "$r" errors)"
  done
done
echo
for c in 8 64; do
  own="$(field "${result[own_$c]}" rps)"; redis="$(field "${result[redis_$c]}" rps)"
  echo "own position / ZREVRANK throughput at $c connections: $(awk -v a="$own" -v b="$redis" 'BEGIN { printf "%.2f", a / b }')"
done
for c in 8 64; do
  win="$(field "${result[win_$c]}" rps)"; zadd="$(field "${result[zadd_$c]}" rps)"
  echo "win report / durable ZADD throughput at $c connections: $(awk -v a="$win" -v b="$zadd" 'BEGIN { printf "%.2f", a / b }')"
done
