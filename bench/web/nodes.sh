#!/usr/bin/env bash
# Three twang-web nodes on a PostgreSQL primary of the bench's own with one synchronous standby
# (plain streaming replication), against Redis, everything on loopback, stopping by itself and
# leaving nothing running.
#   bench/web/nodes.sh [BUILD_DIR] [SECONDS]   (BUILD_DIR holding twang-web; default build/release)
# TWANG_PLAYERS players (default 10^7) are seeded into the database. The first node reads the
# whole ladder log and writes a snapshot; the other two start from it. Measures, beside each
# anchor:
#   own position: /get_TL1.php on one node (8 connections) against ZREVRANK on a sorted set of
#     the same size (8 connections);
#   durable wins: /set_win.php on all three nodes at once (8 connections each), against ZADD
#     then WAIT 1 on a Redis with appendfsync always and one replica (24 connections, the
#     zadd_wait client built beside this script).
# A win is acknowledged once its commit (synchronous_commit on, fsync on) is on the primary's
# disk and on the standby's (synchronous_standby_names); TWANG_STANDBY=0 leaves the standby out
# (and WAIT on the Redis side). CPU per request is user plus system time over the run: of the
# three nodes and every PostgreSQL process for twang-web, of the Redis servers for Redis.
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
standby="${TWANG_STANDBY:-1}"
zadd_wait="$(find "$build" -name zadd_wait -type f -perm -u+x | head -n1)"
[ -x "$zadd_wait" ] || { echo "no zadd_wait under $build (build the release preset)" >&2; exit 1; }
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
  [ -f "$work/standby/postmaster.pid" ] &&
    "${as[@]}" "$pgbin/pg_ctl" -D "$work/standby" -m immediate -w stop >/dev/null 2>&1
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
psql=("${as[@]}" "$pgbin/psql" -X -q -At -h "$work" -U postgres -d postgres)
if [ "$standby" = 1 ]; then
  # A copy of the primary streaming from it on port 5433 of the same socket folder, named in
  # synchronous_standby_names: a commit returns once the standby has flushed it too.
  "${as[@]}" "$pgbin/pg_basebackup" -h "$work" -U postgres -D "$work/standby" -X stream -R \
    >"$work/basebackup.log" 2>&1
  echo "primary_conninfo = 'host=$work port=5432 user=postgres application_name=standby1'" \
    | "${as[@]}" tee -a "$work/standby/postgresql.auto.conf" >/dev/null
  "${as[@]}" "$pgbin/pg_ctl" -D "$work/standby" -l "$work/standby.log" -w \
    -o "-k $work -p 5433 -c listen_addresses='' -c shared_buffers=1GB" start >/dev/null
  "${psql[@]}" -c "ALTER SYSTEM SET synchronous_standby_names = 'standby1'" -c "SELECT pg_reload_conf()" >/dev/null
  for _ in $(seq 1 100); do
    [ "$("${psql[@]}" -c "SELECT sync_state FROM pg_stat_replication WHERE application_name = 'standby1'")" = sync ] && break
    sleep 0.1
  done
  [ "$("${psql[@]}" -c "SELECT sync_state FROM pg_stat_replication WHERE application_name = 'standby1'")" = sync ] ||
    { echo "the standby did not become synchronous" >&2; exit 1; }
  echo "standby streaming, synchronous"
fi

echo "seeding $players players..."
start=$(date +%s%N)
"$web" --db "$uri" --seed-players "$players" >/dev/null
echo "seeded in $(( ($(date +%s%N) - start) / 1000000 )) ms"

source "$here/ports.sh"
source "$here/redis_anchor.sh"
# The seeded log is past the threshold, so the first node writes a snapshot at once; the wins of
# a run stay below it.
snapshot_every=$(( players < 1000000 ? players : 1000000 ))
ports=()
for i in 1 2 3; do
  if [ "$i" = 2 ]; then
    # The first node found the whole log past the threshold: the others start once its snapshot
    # is complete.
    for _ in $(seq 1 6000); do
      [ "$("${psql[@]}" -c "SELECT count(*) FROM web_snapshots WHERE complete")" -ge 1 ] && break
      sleep 0.1
    done
    sed -n 's/^twang-web: \(wrote ladder snapshot .*\)/node 1: \1/p' "$work/web1.err"
  fi
  start=$(date +%s%N)
  "$web" --db "$uri" --port "$(free_port)" --key-codes "$key" --max-per-address 128 \
    --snapshot-every "$snapshot_every" \
    >"$work/web$i.out" 2>"$work/web$i.err" &
  pids+=("$!")
  for _ in $(seq 1 600); do grep -q "^listening on" "$work/web$i.out" 2>/dev/null && break; sleep 0.1; done
  port="$(sed -n 's/^listening on .*:\([0-9]*\)$/\1/p' "$work/web$i.out")"
  [ -n "$port" ] || { echo "node $i did not start" >&2; cat "$work/web$i.err" "$work/web$i.out" >&2; ps -o pid,stat,rss,wchan:20 -p "${pids[-1]}" >&2; exit 1; }
  # Ready once it has read the whole log: /health answers 200.
  for _ in $(seq 1 3000); do
    [ "$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$port/health")" = 200 ] && break
    sleep 0.1
  done
  echo "node $i on port $port, ladder read in $(( ($(date +%s%N) - start) / 1000000 )) ms," \
    "$(ps -o rss= -p "${pids[-1]}" | awk '{ printf "%.0f MB", $1 / 1024 }') resident"
  ports+=("$port")
done

start_redis reads --appendonly no
read_port=$redis_port read_pid=$redis_pid
start_redis writes --appendonly yes --appendfsync always
write_port=$redis_port
write_pids=("$redis_pid")
if [ "$standby" = 1 ]; then
  # Its replica, as durable: WAIT 1 answers once the replica has the write.
  rport="$(free_port)"
  mkdir -p "$work/replica"
  redis-server --bind 127.0.0.1 --port "$rport" --save '' --dir "$work/replica" \
    --protected-mode yes --appendonly yes --appendfsync always --replicaof 127.0.0.1 "$write_port" \
    >"$work/replica.log" 2>&1 &
  pids+=("$!")
  write_pids+=("$!")
  for _ in $(seq 1 3000); do
    redis-cli -p "$rport" info replication 2>/dev/null | grep -q 'master_link_status:up' && break
    sleep 0.1
  done
  redis-cli -p "$rport" info replication | grep -q 'master_link_status:up' ||
    { echo "the Redis replica did not connect" >&2; exit 1; }
fi

# CPU microseconds (user plus system, every thread) used so far by the processes given, and by
# every PostgreSQL process (the postmasters and their children) when "pg" is among them.
ticks_per_s=$(getconf CLK_TCK)
cpu_us() {
  local list=() p
  for p in "$@"; do
    if [ "$p" = pg ]; then
      for d in "$work/pg" "$work/standby"; do
        [ -f "$d/postmaster.pid" ] || continue
        local pm; pm="$(head -n1 "$d/postmaster.pid")"
        list+=("$pm" $(ps -o pid= --ppid "$pm"))
      done
    else
      list+=("$p")
    fi
  done
  for p in "${list[@]}"; do cat "/proc/$p/stat" 2>/dev/null || true; done |
    awk -v hz="$ticks_per_s" '{ sub(/^.*\) /, ""); t += $12 + $13 } END { printf "%.0f", t * 1e6 / hz }'
}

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

web_pids=("${pids[0]}" "${pids[1]}" "${pids[2]}")
per_req() {  # used_us requests
  awk -v u="$1" -v n="$2" 'BEGIN { printf "%.1f", (n > 0 ? u / n : 0) }'
}
c0=$(cpu_us "${web_pids[0]}" pg)
own="$(wrk_on own "${ports[0]}" 8)"
own_cpu=$(per_req $(( $(cpu_us "${web_pids[0]}" pg) - c0 )) "$(field "$own" requests)")
c0=$(cpu_us "$read_pid")
zrevrank="$(redis_on "$read_port" 8 70000 ZREVRANK ladder m:__rand_int__)"
zrevrank_cpu=$(per_req $(( $(cpu_us "$read_pid") - c0 )) \
  "$(awk -v r="$(field "$zrevrank" rps)" -v s="$seconds" 'BEGIN { print r * s }')")
win_load="$(cut -d' ' -f1 /proc/loadavg)"
c0=$(cpu_us "${web_pids[@]}" pg)
loads=()
for i in 0 1 2; do
  wrk_on win "${ports[$i]}" 8 >"$work/win$i" &
  loads+=("$!")
done
wait "${loads[@]}"
win_used=$(( $(cpu_us "${web_pids[@]}" pg) - c0 ))
win_rps=0 win_p99=0 win_errors=0 win_requests=0
for i in 0 1 2; do
  line="$(cat "$work/win$i")"
  win_requests=$((win_requests + $(field "$line" requests)))
  win_rps=$(awk -v a="$win_rps" -v b="$(field "$line" rps)" 'BEGIN { print a + b }')
  win_p99=$(awk -v a="$win_p99" -v b="$(field "$line" p99_ms)" 'BEGIN { print (b > a) ? b : a }')
  win_errors=$((win_errors + $(field "$line" errors)))
done
win_cpu=$(per_req "$win_used" "$win_requests")
replicas=0
[ "$standby" = 1 ] && replicas=1
c0=$(cpu_us "${write_pids[@]}")
zadd="$(timeout $((seconds + 30)) "$zadd_wait" --port "$write_port" --connections 24 \
  --seconds "$seconds" --players "$players" --replicas "$replicas")"
zadd_cpu=$(per_req $(( $(cpu_us "${write_pids[@]}") - c0 )) "$(field "$zadd" requests)")

# The nodes agree once the load has stopped: the same last log row applied on each.
sleep 1
seqs=""
for p in "${ports[@]}"; do
  seqs+="$(curl -s "http://127.0.0.1:$p/metrics" | sed -n 's/^twang_web_log_seq //p') "
done

echo
durable="fsync"
[ "$standby" = 1 ] && durable="fsync + sync standby"
anchor="ZADD, fsync always, 24 conn"
[ "$standby" = 1 ] && anchor="ZADD+WAIT 1, fsync always, 24 conn"
echo "$players players, ${seconds} s runs on $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)" \
  "(at the win run's start: $win_load); wins durable by $durable; cpu: µs per request"
printf '%-34s %9s %8s %6s %8s   %-36s %9s %8s %8s\n' "twang-web" "req/s" "p99 ms" "errors" \
  "cpu/req" "redis" "req/s" "p99 ms" "cpu/req"
printf '%-34s %9.0f %8.3f %6d %8s   %-36s %9.0f %8.3f %8s\n' "/get_TL1.php, 1 node, 8 conn" \
  "$(field "$own" rps)" "$(field "$own" p99_ms)" "$(field "$own" errors)" "$own_cpu" \
  "ZREVRANK, 8 conn" "$(field "$zrevrank" rps)" "$(field "$zrevrank" p99_ms)" "$zrevrank_cpu"
printf '%-34s %9.0f %8.3f %6d %8s   %-36s %9.0f %8.3f %8s\n' "/set_win.php, 3 nodes x 8 conn" \
  "$win_rps" "$win_p99" "$win_errors" "$win_cpu" "$anchor" \
  "$(field "$zadd" rps)" "$(field "$zadd" p99_ms)" "$zadd_cpu"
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
