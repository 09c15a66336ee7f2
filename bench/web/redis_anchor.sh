# Sourced by the web benches after ports.sh: start_redis NAME [OPTIONS...] starts a Redis on a
# free bench port, its folder under $work/NAME, with a sorted set "ladder" of $players members
# (m:000000000000 up, as redis-benchmark's __rand_int__ names them below -r), and sets
# redis_port and redis_pid; the pid also goes to pids.
start_redis() {
  local name=$1 rport; shift
  rport="$(free_port)"
  mkdir -p "$work/$name"
  redis-server --bind 127.0.0.1 --port "$rport" --save '' --dir "$work/$name" --protected-mode yes \
    "$@" >"$work/$name.log" 2>&1 &
  redis_pid=$!
  pids+=("$redis_pid")
  for _ in $(seq 1 100); do redis-cli -p "$rport" ping >/dev/null 2>&1 && break; sleep 0.1; done
  awk -v n="$players" 'BEGIN { for (i = 0; i < n; i += 1000) { printf "ZADD ladder";
    for (j = i; j < i + 1000 && j < n; ++j) printf " %d m:%012d", j, j; printf "\n" } }' \
    | redis-cli -p "$rport" --pipe >/dev/null
  redis_port=$rport
}
