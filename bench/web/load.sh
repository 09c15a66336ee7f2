#!/usr/bin/env bash
# Load test of twang-web holding a million players against Redis on a sorted set of the same
# size, everything on loopback, stopping by itself.
#   bench/web/load.sh [BUILD_DIR] [SECONDS] [ROUNDS]   (BUILD_DIR holding twang-web; default build/release)
# Measures, at 8 and 64 connections: "/get_TL1.php" (own position) against ZREVRANK, and
# "/set_win.php" against ZADD on a Redis with appendfsync always (the same durability as a win
# report: each answer only after its own write reached the disk). The four exchanges take turns
# for ROUNDS rounds so that a busy spell of the machine falls on both sides, the side that goes
# first alternating from round to round; each line shows the median of its rounds, with the
# server's CPU time per request (user plus system of the server process over the run) and the
# load average.
# The servers listen on ports of TWANG_BENCH_PORTS (FIRST-LAST, default 47100-47199);
# TWANG_WEB_ARGS adds options to twang-web's command line.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${1:-$here/../../build/release}"
seconds="${2:-5}"
rounds="${3:-3}"
source "$here/ports.sh"
source "$here/redis_anchor.sh"
players="${TWANG_PLAYERS:-1000000}"
key="77,105,51"
# Every bench connection comes from 127.0.0.1, so the per-address cap (32 by default, against
# one client holding the server) is raised here; the total cap stays as it is.
per_address=128
web="$(find "$build" -name twang-web -type f -perm -u+x | head -n1)"
[ -x "$web" ] || { echo "no twang-web under $build (build the release preset first)" >&2; exit 1; }
for tool in wrk redis-server redis-benchmark redis-cli; do
  command -v "$tool" >/dev/null || { echo "missing $tool: run tools/ensure-deps" >&2; exit 1; }
done

work="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

echo "seeding $players players..."
start=$(date +%s%N)
"$web" --db "$work/web.db" --seed-players "$players" >/dev/null
echo "seeded in $(( ($(date +%s%N) - start) / 1000000 )) ms"

# CPU microseconds (user plus system, every thread) a process has used so far.
ticks_per_s=$(getconf CLK_TCK)
cpu_us() { awk -v hz="$ticks_per_s" '{ sub(/^.*\) /, ""); printf "%.0f", ($12 + $13) * 1e6 / hz }' "/proc/$1/stat"; }

# TWANG_WEB_ARGS: more options for the server under test (say "--threads 2"), to compare settings.
# shellcheck disable=SC2086
"$web" --db "$work/web.db" --port "$(free_port)" --key-codes "$key" --max-per-address "$per_address" \
  ${TWANG_WEB_ARGS:-} >"$work/web.out" 2>"$work/web.err" &
web_pid=$!
pids+=("$web_pid")
for _ in $(seq 1 600); do grep -q '^listening on' "$work/web.out" 2>/dev/null && break; sleep 0.1; done
grep -q '^listening on' "$work/web.out" || { echo "twang-web did not start" >&2; cat "$work/web.err" >&2; exit 1; }
port="$(sed -n 's/^listening on .*:\([0-9]*\)$/\1/p' "$work/web.out")"
url="http://127.0.0.1:$port"
echo "twang-web on $url (--max-per-address $per_address${TWANG_WEB_ARGS:+ $TWANG_WEB_ARGS}: all bench connections share one address)"

# The anchors: one Redis without persistence for reads, one with appendfsync always for writes,
# each on a free loopback port with a sorted set of the same size.
start_redis reads --appendonly no
read_port=$redis_port read_pid=$redis_pid
start_redis writes --appendonly yes --appendfsync always
write_port=$redis_port write_pid=$redis_pid
echo "redis: $(redis-cli -p "$read_port" zcard ladder) members on port $read_port (no persistence)," \
  "$(redis-cli -p "$write_port" zcard ladder) on port $write_port (appendfsync always)"

threads_for() { echo $(( $1 < 4 ? $1 : 4 )); }

# Each run's line: rps, p99_ms, errors, requests, then the server's cpu_us_per_req and the load.
with_cpu() {  # pid command...: the command's line with the server's CPU per request and the load
  local pid=$1 before line requests; shift
  before=$(cpu_us "$pid")
  line="$("$@")"
  requests=$(sed -n 's/.*requests=\([0-9]*\).*/\1/p' <<<"$line")
  awk -v line="$line" -v used=$(($(cpu_us "$pid") - before)) -v n="${requests:-0}" \
    -v load="$(cut -d' ' -f1 /proc/loadavg)" \
    'BEGIN { printf "%s cpu_us_per_req=%.2f load=%s", line, (n > 0 ? used / n : 0), load }'
}
run_wrk() {  # kind connections
  TWANG_PLAYERS="$players" TWANG_KIND="$1" TWANG_KEY="$key" \
    timeout $((seconds + 30)) wrk -t "$(threads_for "$2")" -c "$2" -d "${seconds}s" --latency \
    -s "$here/requests.lua" "$url" | sed -n 's/^TWANG //p'
}
run_redis() {  # port connections requests-per-second-guess command...
  local rport=$1 c=$2 guess=$3; shift 3
  timeout $((seconds * 6 + 60)) redis-benchmark -p "$rport" -c "$c" --threads "$(threads_for "$c")" \
    -n $((guess * seconds)) -r "$players" --csv "$@" | tail -n1 | tr -d '"' |
    awk -F, -v n=$((guess * seconds)) '{ printf "rps=%.0f p99_ms=%.3f errors=0 requests=%d", $2, $7, n }'
}

declare -A result
for round in $(seq 1 "$rounds"); do
  echo "round $round of $rounds..."
  for c in 8 64; do
    # Odd rounds measure twang-web first, even rounds Redis first.
    for side in $( ((round % 2)) && echo "ours theirs" || echo "theirs ours"); do
      if [ "$side" = ours ]; then
        result[own_${c}_$round]="$(with_cpu "$web_pid" run_wrk own "$c")"
      else
        result[zrevrank_${c}_$round]="$(with_cpu "$read_pid" run_redis "$read_port" "$c" 70000 \
          ZREVRANK ladder m:__rand_int__)"
      fi
    done
    for side in $( ((round % 2)) && echo "ours theirs" || echo "theirs ours"); do
      if [ "$side" = ours ]; then
        result[win_${c}_$round]="$(with_cpu "$web_pid" run_wrk win "$c")"
      else
        result[zadd_${c}_$round]="$(with_cpu "$write_pid" run_redis "$write_port" "$c" \
          $((c == 8 ? 12000 : 40000)) ZADD ladder __rand_int__ m:__rand_int__)"
      fi
    done
  done
done
kill "$web_pid"; wait "$web_pid" 2>/dev/null || true

field() { sed -n "s/.*$2=\([0-9.]*\).*/\1/p" <<<"$1"; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
stat() {  # kind connections field: the median over the rounds (errors: the sum)
  local r
  for r in $(seq 1 "$rounds"); do field "${result[$1_$2_$r]}" "$3"; done |
    if [ "$3" = errors ]; then awk '{ s += $1 } END { print s }'; else median; fi
}

echo
echo "medians of $rounds rounds of ${seconds} s; wrk and redis-benchmark with the same client threads" \
  "(4, or 1 per connection below 4), on the same cores as the servers; cpu/req: the server's" \
  "user and system time over a run by its requests; load: the 1-minute load average after the runs"
printf '%-22s %10s %8s %7s %8s   %-26s %10s %8s %8s   %6s %6s %6s  %-45s %s\n' \
  "twang-web" "req/s" "p99 ms" "errors" "cpu/req" "redis" "req/s" "p99 ms" "cpu/req" "ratio" "cpu x" "load" "goal" "met"
met_all=yes
for c in 8 64; do
  for pair in "own zrevrank" "win zadd"; do
    set -- $pair
    ours=$1; theirs=$2
    rps="$(stat "$ours" "$c" rps)"; p99="$(stat "$ours" "$c" p99_ms)"; errors="$(stat "$ours" "$c" errors)"
    rrps="$(stat "$theirs" "$c" rps)"; rp99="$(stat "$theirs" "$c" p99_ms)"
    cpu="$(stat "$ours" "$c" cpu_us_per_req)"; rcpu="$(stat "$theirs" "$c" cpu_us_per_req)"
    load="$(for r in $(seq 1 "$rounds"); do
      field "${result[${ours}_${c}_$r]}" load; field "${result[${theirs}_${c}_$r]}" load; done | median)"
    ratio="$(awk -v a="$rps" -v b="$rrps" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')"
    # CPU per request against Redis's: at most 1.5 times for reads, twice for durable wins.
    cpu_ratio="$(awk -v a="$cpu" -v b="$rcpu" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')"
    if [ "$ours" = own ]; then
      name="/get_TL1.php, $c conn"; rname="ZREVRANK, $c conn"
      goal=">= 1.00x, p99 <= 2 ms, cpu <= 1.5x, no errors"
      met="$(awk -v r="$ratio" -v p="$p99" -v e="$errors" -v k="$cpu_ratio" \
        'BEGIN { print (r >= 1 && p <= 2 && k <= 1.5 && e == 0) ? "yes" : "NO" }')"
    else
      name="/set_win.php, $c conn"; rname="ZADD fsync always, $c conn"
      goal=">= 1.00x, p99 <= 1.5x, cpu <= 2x, no errors"
      met="$(awk -v r="$ratio" -v p="$p99" -v rp="$rp99" -v e="$errors" -v k="$cpu_ratio" \
        'BEGIN { print (r >= 1 && p <= 1.5 * rp && k <= 2 && e == 0) ? "yes" : "NO" }')"
    fi
    [ "$met" = yes ] || met_all=no
    printf '%-22s %10.0f %8.3f %7d %5.1f us   %-26s %10.0f %8.3f %5.1f us   %6s %6s %6.2f  %-45s %s\n' \
      "$name" "$rps" "$p99" "$errors" "$cpu" "$rname" "$rrps" "$rp99" "$rcpu" "$ratio" "$cpu_ratio" \
      "$load" "$goal" "$met"
  done
done
echo
echo "requests/s by round:"
for c in 8 64; do
  for k in own zrevrank win zadd; do
    printf '  %-9s %2d conn:' "$k" "$c"
    for r in $(seq 1 "$rounds"); do printf ' %8.0f' "$(field "${result[${k}_${c}_$r]}" rps)"; done
    echo
  done
done
sed -n 's/^twang-web: \(committed .*\)/twang-web group commit over all win runs: \1/p' "$work/web.err"
echo "every web goal met: $met_all"
