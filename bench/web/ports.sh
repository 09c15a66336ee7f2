# Sourced by the web benches: the ports their servers listen on come from TWANG_BENCH_PORTS
# (FIRST-LAST, default 47100-47199): the first of the range that nothing listens on, so each
# server is to be listening before the next port is asked for.
bench_ports="${TWANG_BENCH_PORTS:-47100-47199}"
[[ "$bench_ports" =~ ^([0-9]+)-([0-9]+)$ ]] || { echo "TWANG_BENCH_PORTS is FIRST-LAST" >&2; exit 1; }
next_port=${BASH_REMATCH[1]} last_port=${BASH_REMATCH[2]}
# The next port of the range that nothing listens on.
free_port() {
  while [ "$next_port" -le "$last_port" ]; do
    local candidate=$next_port
    next_port=$((next_port + 1))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null; then echo "$candidate"; return; fi
  done
  echo "no free port left in $bench_ports" >&2; exit 1
}
