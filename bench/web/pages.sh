#!/usr/bin/env bash
# The public pages against the game's own top list, on one twang-web holding TWANG_PLAYERS
# seeded players (default 100000), on loopback, stopping by itself.
#   bench/web/pages.sh [BUILD_DIR] [SECONDS] [ROUNDS] [CONNECTIONS]
#   (BUILD_DIR holding twang-web and resources/; default build/release)
# Each round runs, at saturation (CONNECTIONS, default 64, over 4 wrk threads), POST
# "/get_TL.php" as the game sends it beside each page kind: GET "/" (the top 100, half the
# browsers English and half Russian), a random page of the ladder, a random player's page; the
# side that goes first alternates from round to round, so a busy spell of the machine falls on
# both. Each line shows the medians of the rounds, the server's CPU time per request (user plus
# system of the server process over the run) beside the rate, the bytes per answer and the
# load average; the goal is a page's CPU per request at most 1.5 times the top list's.
# The server listens on a port of TWANG_BENCH_PORTS (FIRST-LAST, default 47100-47199).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${1:-$here/../../build/release}"
seconds="${2:-5}"
rounds="${3:-3}"
connections="${4:-64}"
source "$here/ports.sh"
players="${TWANG_PLAYERS:-100000}"
web="$(find "$build" -name twang-web -type f -perm -u+x | head -n1)"
[ -x "$web" ] || { echo "no twang-web under $build (build the release preset first)" >&2; exit 1; }
heads="$build/resources/web/heads"
[ -f "$heads/1.png" ] || { echo "no avatar heads in $heads (build the release preset first)" >&2; exit 1; }
command -v wrk >/dev/null || { echo "missing wrk: run tools/ensure-deps" >&2; exit 1; }

work="$(mktemp -d)"
web_pid=""
cleanup() {
  if [ -n "$web_pid" ]; then kill "$web_pid" 2>/dev/null && wait "$web_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

echo "seeding $players players..."
"$web" --db "$work/web.db" --seed-players "$players" >/dev/null

ticks_per_s=$(getconf CLK_TCK)
cpu_us() { awk -v hz="$ticks_per_s" '{ sub(/^.*\) /, ""); printf "%.0f", ($12 + $13) * 1e6 / hz }' "/proc/$1/stat"; }

# Every bench connection comes from 127.0.0.1: the per-address cap is raised to let them in.
"$web" --db "$work/web.db" --port "$(free_port)" --heads-dir "$heads" \
  --max-per-address $((connections * 2)) >"$work/web.out" 2>"$work/web.err" &
web_pid=$!
for _ in $(seq 1 600); do grep -q '^listening on' "$work/web.out" 2>/dev/null && break; sleep 0.1; done
grep -q '^listening on' "$work/web.out" || { echo "twang-web did not start" >&2; cat "$work/web.err" >&2; exit 1; }
port="$(sed -n 's/^listening on .*:\([0-9]*\)$/\1/p' "$work/web.out")"
url="http://127.0.0.1:$port"
echo "twang-web on $url with $(nproc) cores; $connections connections, 4 wrk threads"

run() {  # kind: the wrk line with the server's CPU per request and the load
  local before line requests
  before=$(cpu_us "$web_pid")
  line="$(TWANG_PLAYERS="$players" TWANG_KIND="$1" timeout $((seconds + 30)) \
    wrk -t 4 -c "$connections" -d "${seconds}s" --latency -s "$here/pages.lua" "$url" |
    sed -n 's/^TWANG //p')"
  requests=$(sed -n 's/.*requests=\([0-9]*\).*/\1/p' <<<"$line")
  awk -v line="$line" -v used=$(($(cpu_us "$web_pid") - before)) -v n="${requests:-0}" \
    -v load="$(cut -d' ' -f1 /proc/loadavg)" \
    'BEGIN { printf "%s cpu_us_per_req=%.2f load=%s", line, (n > 0 ? used / n : 0), load }'
}

# A first pass over every kind fills the caches as a running server has them.
for kind in ladder pages player toplist; do
  TWANG_PLAYERS="$players" TWANG_KIND="$kind" wrk -t 2 -c 8 -d 1s -s "$here/pages.lua" "$url" >/dev/null
done

declare -A result
for round in $(seq 1 "$rounds"); do
  echo "round $round of $rounds..."
  for page in ladder pages player; do
    for side in $( ((round % 2)) && echo "$page toplist" || echo "toplist $page"); do
      result[${page}_${side}_$round]="$(run "$side")"
    done
  done
done

field() { sed -n "s/.*$2=\([0-9.]*\).*/\1/p" <<<"$1"; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
stat() {  # pair side field: the median over the rounds (errors: the sum)
  local r
  for r in $(seq 1 "$rounds"); do field "${result[$1_$2_$r]}" "$3"; done |
    if [ "$3" = errors ]; then awk '{ s += $1 } END { print s }'; else median; fi
}
per_answer() {  # pair side: bytes per answer, median over the rounds
  local r
  for r in $(seq 1 "$rounds"); do
    awk -v b="$(field "${result[$1_$2_$r]}" bytes)" -v n="$(field "${result[$1_$2_$r]}" requests)" \
      'BEGIN { printf "%.0f\n", (n > 0 ? b / n : 0) }'
  done | median
}

echo
echo "medians of $rounds rounds of ${seconds} s at $connections connections; cpu/req: the server's" \
  "user and system time over a run by its requests; bytes: per answer, headers included;" \
  "load: the 1-minute load average after the runs"
printf '%-26s %9s %8s %6s %9s %7s   %-12s %9s %9s %7s   %6s %6s  %s\n' \
  "page" "req/s" "p99 ms" "errors" "cpu/req" "bytes" "top list" "req/s" "cpu/req" "bytes" \
  "cpu x" "load" "goal cpu x <= 1.50"
met_all=yes
for page in ladder pages player; do
  case $page in
    ladder) name='GET / (top 100)' ;;
    pages) name='GET /?page=N (random)' ;;
    player) name='GET /player/ID (random)' ;;
  esac
  rps="$(stat "$page" "$page" rps)"; p99="$(stat "$page" "$page" p99_ms)"
  errors="$(stat "$page" "$page" errors)"; cpu="$(stat "$page" "$page" cpu_us_per_req)"
  trps="$(stat "$page" toplist rps)"; tcpu="$(stat "$page" toplist cpu_us_per_req)"
  terrors="$(stat "$page" toplist errors)"
  load="$(for r in $(seq 1 "$rounds"); do
    field "${result[${page}_${page}_$r]}" load; field "${result[${page}_toplist_$r]}" load; done | median)"
  ratio="$(awk -v a="$cpu" -v b="$tcpu" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')"
  met="$(awk -v r="$ratio" -v e="$errors" -v t="$terrors" 'BEGIN { print (r <= 1.5 && e == 0 && t == 0) ? "yes" : "NO" }')"
  [ "$met" = yes ] || met_all=no
  printf '%-26s %9.0f %8.3f %6d %6.1f us %7s   %-12s %9.0f %6.1f us %7s   %6s %6.2f  %s\n' \
    "$name" "$rps" "$p99" "$errors" "$cpu" "$(per_answer "$page" "$page")" "/get_TL.php" "$trps" \
    "$tcpu" "$(per_answer "$page" toplist)" "$ratio" "$load" "$met"
done
echo
echo "requests/s by round (page, then top list):"
for page in ladder pages player; do
  printf '  %-7s' "$page"
  for r in $(seq 1 "$rounds"); do
    printf ' %8.0f/%-8.0f' "$(field "${result[${page}_${page}_$r]}" rps)" \
      "$(field "${result[${page}_toplist_$r]}" rps)"
  done
  echo
done
echo "every page goal met: $met_all"
