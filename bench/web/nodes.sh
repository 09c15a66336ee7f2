#!/usr/bin/env bash
# Three twang-web nodes on one PostgreSQL server of the bench's own, against Redis, everything on
# loopback, stopping by itself and leaving nothing running.
#   bench/web/nodes.sh [BUILD_DIR] [SECONDS]   (BUILD_DIR holding twang-web; default build/release)
# TWANG_PLAYERS players (default 10^7) are seeded into the database; each node reads the whole
# ladder log at start. Measures, beside each anchor:
#   own position: /get_TL1.php on one node (8 connections) against ZREVRANK on a sorted set of
#     the same size (8 connections);
#   durable wins: /set_win.php on all three nodes at once (8 connections each), against ZADD on
#     a Redis with appendfsync always (24 connections).
# A win is acknowledged once its commit (synchronous_commit on, fsync on) is on this one
# server's disk; a synchronous standby is bench/cluster's part.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${1:-$here/../../build/release}"
seconds="${2:-10}"
players="${TWANG_PLAYERS:-10000000}"
key="77,105,51"
web="$(find "$build" -name twang-web -type f -perm -u+x | head -n1)"
[ -x "$web" ] || { echo "no twang-web under $build (build the release preset first)" >&2; exit 1; }
pgbin="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | tail -n1)"
[ -x "$pgbin/initdb" ] || { echo "no PostgreSQL server: run tools/ensure-deps" >&2; exit 1; }
for tool in wrk redis-server redis-benchmark redis-cli; do
  command -v "$tool" >/dev/null || { echo "missing $tool: run tools/ensure-deps" >&2; exit 1; }
done

work="$(mktemp -d)"
as=()
if [ "$(id -u)" -eq 0 ]; then
  chown postgres "$work"
  as=(runuser -u postgres --)
fi
pids=()
pg_up=no
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true; done
  [ "$pg_up" = yes ] && "${as[@]}" "$pgbin/pg_ctl" -D "$work/pg" -m immediate -w stop >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT
# A signal (a timeout's TERM) ends the script through the same clean-up.
trap 'exit 1' INT TERM HUP

"${as[@]}" "$pgbin/initdb" -A trust -U postgres -D "$work/pg" >"$work/initdb.log" 2>&1
"${as[@]}" "$pgbin/pg_ctl" -D "$work/pg" -l "$work/pg.log" -w \
  -o "-k $work -c listen_addresses='' -c max_connections=50 -c shared_buffers=1GB" start >/dev/null
pg_up=yes
uri="postgresql:///postgres?host=$(sed 's|/|%2F|g' <<<"$work")&user=postgres"

echo "seeding $players players..."
start=$(date +%s%N)
"$web" --db "$uri" --seed-players "$players" >/dev/null
echo "seeded in $(( ($(date +%s%N) - start) / 1000000 )) ms"

ports=()
for i in 1 2 3; do
  start=$(date +%s%N)
  "$web" --db "$uri" --port 0 --key-codes "$key" --max-per-address 128 \
    >"$work/web$i.out" 2>"$work/web$i.err" &
  pids+=("$!")
  for _ in $(seq 1 100); do grep -q '^listening on' "$work/web$i.out" 2>/dev/null && break; sleep 0.1; done
  port="$(sed -n 's/^listening on .*:\([0-9]*\)$/\1/p' "$work/web$i.out")"
  [ -n "$port" ] || { echo "node $i did not start" >&2; cat "$work/web$i.err" >&2; exit 1; }
  # Ready once it has read the whole log: /health answers 200.
  for _ in $(seq 1 3000); do
    [ "$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$port/health")" = 200 ] && break
    sleep 0.1
  done
  echo "node $i on port $port, ladder read in $(( ($(date +%s%N) - start) / 1000000 )) ms," \
    "$(ps -o rss= -p "${pids[-1]}" | awk '{ printf "%.0f MB", $1 / 1024 }') resident"
  ports+=("$port")
done

free_port() {
  for candidate in $(shuf -i 20000-60000 -n 50); do
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null; then echo "$candidate"; return; fi
  done
  echo "no free port for redis" >&2; exit 1
}
start_redis() {  # name, extra options...; sets redis_port
  local name=$1 rport; shift
  rport="$(free_port)"
  mkdir -p "$work/$name"
  redis-server --bind 127.0.0.1 --port "$rport" --save '' --dir "$work/$name" --protected-mode yes \
    "$@" >"$work/$name.log" 2>&1 &
  pids+=("$!")
  for _ in $(seq 1 100); do redis-cli -p "$rport" ping >/dev/null 2>&1 && break; sleep 0.1; done
  awk -v n="$players" 'BEGIN { for (i = 0; i < n; i += 1000) { printf "ZADD ladder";
    for (j = i; j < i + 1000 && j < n; ++j) printf " %d m:%012d", j, j; printf "\n" } }' \
    | redis-cli -p "$rport" --pipe >/dev/null
  redis_port=$rport
}
start_redis reads --appendonly no
read_port=$redis_port
start_redis writes --appendonly yes --appendfsync always
write_port=$redis_port

wrk_on() {  # kind port connections
  TWANG_PLAYERS="$players" TWANG_KIND="$1" TWANG_KEY="$key" \
    timeout $((seconds + 30)) wrk -t 4 -c "$3" -d "${seconds}s" --latency \
    -s "$here/requests.lua" "http://127.0.0.1:$2" | sed -n 's/^TWANG //p'
}
redis_on() {  # port connections guess command...
  local rport=$1 c=$2 guess=$3; shift 3
  timeout $((seconds * 6 + 60)) redis-benchmark -p "$rport" -c "$c" --threads 4 \
    -n $((guess * seconds)) -r "$players" --csv "$@" | tail -n1 | tr -d '"' |
    awk -F, '{ printf "rps=%.0f p99_ms=%.3f errors=0", $2, $7 }'
}
field() { sed -n "s/.*$2=\([0-9.]*\).*/\1/p" <<<"$1"; }

own="$(wrk_on own "${ports[0]}" 8)"
zrevrank="$(redis_on "$read_port" 8 70000 ZREVRANK ladder m:__rand_int__)"
loads=()
for i in 0 1 2; do
  wrk_on win "${ports[$i]}" 8 >"$work/win$i" &
  loads+=("$!")
done
wait "${loads[@]}"
win_rps=0 win_p99=0 win_errors=0
for i in 0 1 2; do
  line="$(cat "$work/win$i")"
  win_rps=$(awk -v a="$win_rps" -v b="$(field "$line" rps)" 'BEGIN { print a + b }')
  win_p99=$(awk -v a="$win_p99" -v b="$(field "$line" p99_ms)" 'BEGIN { print (b > a) ? b : a }')
  win_errors=$((win_errors + $(field "$line" errors)))
done
zadd="$(redis_on "$write_port" 24 20000 ZADD ladder __rand_int__ m:__rand_int__)"

# The nodes agree once the load has stopped: the same last log row applied on each.
sleep 1
seqs=""
for p in "${ports[@]}"; do
  seqs+="$(curl -s "http://127.0.0.1:$p/metrics" | sed -n 's/^twang_web_log_seq //p') "
done

echo
echo "$players players, ${seconds} s runs on $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-34s %10s %8s %7s   %-30s %10s %8s\n' "twang-web" "req/s" "p99 ms" "errors" \
  "redis" "req/s" "p99 ms"
printf '%-34s %10.0f %8.3f %7d   %-30s %10.0f %8.3f\n' "/get_TL1.php, 1 node, 8 conn" \
  "$(field "$own" rps)" "$(field "$own" p99_ms)" "$(field "$own" errors)" "ZREVRANK, 8 conn" \
  "$(field "$zrevrank" rps)" "$(field "$zrevrank" p99_ms)"
printf '%-34s %10.0f %8.3f %7d   %-30s %10.0f %8.3f\n' "/set_win.php, 3 nodes x 8 conn" \
  "$win_rps" "$win_p99" "$win_errors" "ZADD fsync always, 24 conn" \
  "$(field "$zadd" rps)" "$(field "$zadd" p99_ms)"
echo "last log row applied on each node: $seqs"
awk -v r="$(field "$own" rps)" -v a="$(field "$zrevrank" rps)" -v p="$(field "$own" p99_ms)" 'BEGIN {
  printf "nodes: own position %.2fx ZREVRANK, p99 %.3f ms; goal >= 1.00x, p99 <= 1 ms: %s\n",
    r / a, p, (r >= a && p <= 1) ? "met" : "NOT met" }'
awk -v r="$win_rps" -v p="$win_p99" -v e="$win_errors" 'BEGIN {
  printf "nodes: durable wins %.0f/s over three nodes, p99 %.1f ms; goal >= 5000/s, p99 <= 25 ms, no errors: %s\n",
    r, p, (r >= 5000 && p <= 25 && e == 0) ? "met" : "NOT met" }'
for i in 1 2 3; do
  kill "${pids[$((i - 1))]}" 2>/dev/null && wait "${pids[$((i - 1))]}" 2>/dev/null || true
  sed -n "s/^twang-web: \(committed .*\)/node $i: \1/p" "$work/web$i.err"
done
