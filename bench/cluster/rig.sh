#!/usr/bin/env bash
# The PostgreSQL cluster rig: on this one machine, in network namespaces joined by a bridge,
# etcd, three PostgreSQL 15 nodes under Patroni in synchronous mode, HAProxy in front of them
# (Patroni's REST check picks the primary) and, with --tier web, in front of three twang-web
# nodes (their /health), and a load client sending win reports. Under that load it kills the
# primary with kill -9 (its whole namespace: Patroni and PostgreSQL), kills a web node, and
# cuts the primary off from its synchronous standby with nftables, then prints for each: the
# longest pause between two acknowledged writes, the errors clients saw, acknowledged writes
# lost or counted twice, the ladder's order hash before and after, and the p99 in the window.
# Then the game services on the same PostgreSQL (through HAProxy): two front ends and four
# relays (twang-services --role front / --role relay), each in a namespace of its own, carry
# D synthetic duels (bench/cluster/duels: client processes speaking the room protocol, every
# message numbered and checked on receipt) and a few real headless `twang --autoplay quick`
# games; under them the rig kills -9 the real games' relay, then a front end, and prints how
# many of the relay's matches finished, the resume gaps, the messages lost or applied twice,
# and how the front end's players resumed at the other.
#
#   bench/cluster/rig.sh [--players N] [--kills K] [--tier web|sql|services] [--build DIR]
#                        [--clients C] [--procs P] [--duels D] [--games G] [--ci]
#
# --tier web (the default) sends the win reports through HAProxy to three twang-web nodes
# started with --db postgresql://... (from --build, default build/release, else build/debug);
# --tier sql writes them as SQL through HAProxy instead (one function call a report, idempotent
# by its room), the database alone. The load is C clients (default 96) spread over P processes
# (default 12). --tier services leaves out the win reports and the database's injections: the
# cluster and the game services only. --duels D (default 2000; 0: no game services), --games G
# real games (default 4, in pairs). --ci: 10^5 players, 16 clients in 4 processes, 300 duels
# and 2 games, a shorter run (a few minutes).
# Needs root (namespaces). Exits 77 where namespaces cannot be made; leaves nothing running.
# One rig at a time on a machine: it waits for the lock file $TWANG_RIG_LOCK (default
# /work/rig.lock where /work is writable, else /tmp/twang-rig.lock).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
py=/usr/bin/python3   # Debian's, with psycopg2 (a dependency of patroni)

players=1000000 kills=5 tier=web build="" ci=0 cut_seconds=20 duels=2000 games=4
# The load comes from several processes, so that it is not one interpreter's core.
clients=96 procs=12 ttl=10 budget=1500
while [ $# -gt 0 ]; do
  case "$1" in
    --players) players=$2; shift 2 ;;
    --kills) kills=$2; shift 2 ;;
    --tier) tier=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --clients) clients=$2; shift 2 ;;
    --procs) procs=$2; shift 2 ;;
    --duels) duels=$2; shift 2 ;;
    --games) games=$2; shift 2 ;;
    --ci) ci=1; players=100000; cut_seconds=12; budget=900; clients=16; procs=4; duels=300; games=2
          shift ;;
    -h|--help) sed -n '2,33p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "rig: unknown argument '$1' (see --help)" >&2; exit 2 ;;
  esac
done
case "$tier" in sql|web|services) ;; *) echo "rig: --tier is sql, web or services, not '$tier'" >&2; exit 2 ;; esac
case "$players$kills$clients$procs$duels$games" in *[!0-9]*)
  echo "rig: --players, --kills, --clients, --procs, --duels and --games take numbers" >&2; exit 2 ;; esac
[ "$tier" = services ] && kills=0
[ "$tier" != services ] || [ "$duels" -gt 0 ] || { echo "rig: --tier services needs --duels" >&2; exit 2; }

skip() { echo "rig: skipped: $*" >&2; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "needs root for network namespaces"
P="twrig$$"
for tool in ip etcd etcdctl patroni haproxy nft curl setpriv; do
  command -v "$tool" >/dev/null || { echo "rig: missing $tool: run tools/ensure-deps" >&2; exit 1; }
done
# Namespaces, a veth pair between two of them and an nftables table in one: all the rig needs
# of the kernel. Where any is refused (a container without the rights or modules), it skips.
probe() {
  ip netns add "$P-probe" && ip netns add "$P-probe2" &&
    ip link add eth0 netns "$P-probe" type veth peer name eth0 netns "$P-probe2" &&
    ip netns exec "$P-probe" nft add table inet rigprobe
}
probe_rc=0
probe 2>/dev/null || probe_rc=$?
ip netns del "$P-probe" 2>/dev/null || true
ip netns del "$P-probe2" 2>/dev/null || true
[ "$probe_rc" -eq 0 ] || skip "network namespaces, veth pairs or nftables cannot be made here"
pgbin=/usr/lib/postgresql/15/bin
[ -x "$pgbin/postgres" ] || { echo "rig: missing PostgreSQL 15: run tools/ensure-deps" >&2; exit 1; }
"$py" -c 'import psycopg2' 2>/dev/null || { echo "rig: missing python3-psycopg2" >&2; exit 1; }
if [ -z "$build" ]; then
  build="$here/../../build/release"
  [ -d "$build" ] || build="$here/../../build/debug"
fi
if [ "$tier" = web ]; then
  web="$(find "$build" -name twang-web -type f -perm -u+x 2>/dev/null | head -n1)"
  mint="$(find "$build" -name mint_wins -type f -perm -u+x 2>/dev/null | head -n1)"
  [ -x "$web" ] && [ -x "$mint" ] || {
    echo "rig: no twang-web or bench/cluster/mint_wins under $build (build it first)" >&2; exit 1; }
  "$web" --help 2>&1 | grep -q 'postgresql://' || {
    echo "rig: $web has no PostgreSQL storage (--db postgresql://...)" >&2; exit 1; }
fi
if [ "$duels" -gt 0 ]; then
  services="$build/server/services/twang-services" duels_exe="$build/bench/cluster/duels"
  game="$build/twang"
  [ -x "$services" ] && [ -x "$duels_exe" ] && [ -x "$game" ] || {
    echo "rig: no twang-services, twang or bench/cluster/duels under $build (build them first)" >&2; exit 1; }
  "$services" --help 2>&1 | grep -- '--role' >/dev/null || {
    echo "rig: $services has no roles (--role front|relay)" >&2; exit 1; }
fi

# One rig at a time: two at once would measure each other.
lock=${TWANG_RIG_LOCK:-}
if [ -z "$lock" ]; then
  if [ -d /work ] && [ -w /work ]; then lock=/work/rig.lock; else lock=/tmp/twang-rig.lock; fi
fi
exec 9>>"$lock"
if ! flock -n 9; then
  echo "rig: another rig holds $lock; waiting for it" >&2
  flock -w 3600 9 || { echo "rig: $lock still held after an hour" >&2; exit 1; }
fi

work="$(mktemp -d /tmp/twang-rig.XXXXXX)"
chmod 755 "$work"
events="$work/events"
: >"$events"
declare -A pid_of
namespaces=()
started=$(date +%s)

say() { printf '[%4ds] %s\n' $(( $(date +%s) - started )) "$*"; }
event() { echo "$(date +%s.%N) $*" >>"$events"; }
ns() { local n=$1; shift; ip netns exec "$P-$n" "$@"; }

# Starts a long-running program in a namespace and records its PID (ip netns exec and setpriv
# both exec, so $! is the program itself).
start() {  # name namespace user command...
  local name=$1 n=$2 user=$3; shift 3
  if [ "$user" = root ]; then
    ip netns exec "$P-$n" "$@" >"$work/$name.log" 2>&1 &
  else
    ip netns exec "$P-$n" setpriv --reuid "$user" --regid "$(id -g "$user")" --init-groups \
      env HOME="$work" "$@" >"$work/$name.log" 2>&1 &
  fi
  pid_of[$name]=$!
  echo "$name $!" >>"$work/pids"
}

kill_namespace() {  # namespace signal: every process inside it
  local p
  for p in $(ip netns pids "$P-$1" 2>/dev/null); do kill -s "$2" "$p" 2>/dev/null || true; done
}

cleanup() {
  local rc=$? n p
  set +e
  trap - EXIT INT TERM
  [ -n "${watchdog:-}" ] && kill "$watchdog" 2>/dev/null
  touch "$work/stop" 2>/dev/null
  # etcd last: Patroni gives its leader key back on the way out.
  for p in "${!pid_of[@]}"; do [ "$p" = etcd ] || kill -TERM "${pid_of[$p]}" 2>/dev/null; done
  for _ in $(seq 1 40); do
    left=0
    for p in "${!pid_of[@]}"; do
      [ "$p" = etcd ] || ! kill -0 "${pid_of[$p]}" 2>/dev/null || left=1
    done
    [ "$left" -eq 0 ] && break
    sleep 0.2
  done
  [ -n "${pid_of[etcd]:-}" ] && kill -TERM "${pid_of[etcd]}" 2>/dev/null
  for _ in $(seq 1 20); do
    left=0
    for n in "${namespaces[@]}"; do [ -n "$(ip netns pids "$P-$n" 2>/dev/null)" ] && left=1; done
    [ "$left" -eq 0 ] && break
    sleep 0.2
  done
  for n in "${namespaces[@]}"; do kill_namespace "$n" KILL; done
  for p in "${pid_of[@]}"; do kill -KILL "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
  for n in "${namespaces[@]}"; do ip netns del "$P-$n" 2>/dev/null; done
  if [ "$rc" -ne 0 ] && [ "$rc" -ne 77 ]; then
    for f in "$work"/*.log; do
      [ -f "$f" ] || continue
      echo "--- last lines of $(basename "$f")" >&2
      tail -n 6 "$f" | cut -c1-240 >&2
    done
  fi
  if [ -n "${TWANG_RIG_KEEP:-}" ]; then echo "rig: kept $work" >&2; else rm -rf "$work"; fi
  exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'echo "rig: stopped (TERM: the time budget of ${budget} s ran out?)" >&2; exit 124' TERM
# The whole run is bounded: past the budget the script is told to stop and cleans up.
( trap 'kill $! 2>/dev/null; exit 0' TERM; sleep "$budget" & wait $!; kill -TERM $$ ) 2>/dev/null &
watchdog=$!

# ---------------------------------------------------------------- the network
net=10.233.0
declare -A addr=([etcd]=$net.2 [ha]=$net.5 [pg1]=$net.11 [pg2]=$net.12 [pg3]=$net.13
                 [web1]=$net.21 [web2]=$net.22 [web3]=$net.23 [load]=$net.31
                 [front1]=$net.41 [front2]=$net.42 [relay1]=$net.51 [relay2]=$net.52
                 [relay3]=$net.53 [relay4]=$net.54 [duel]=$net.61)
hosts=(etcd ha pg1 pg2 pg3 load)
[ "$tier" = web ] && hosts+=(web1 web2 web3)
[ "$duels" -gt 0 ] && hosts+=(front1 front2 relay1 relay2 relay3 relay4 duel)
ip netns add "$P-net"
namespaces+=(net)
ns net ip link set lo up
ns net ip link add br0 type bridge
ns net ip link set br0 up
for h in "${hosts[@]}"; do
  ip netns add "$P-$h"
  namespaces+=("$h")
  ns "$h" ip link set lo up
  ip link add eth0 netns "$P-$h" type veth peer name "$h" netns "$P-net"
  ns "$h" ip addr add "${addr[$h]}/24" dev eth0
  ns "$h" ip link set eth0 up
  ns net ip link set "$h" master br0 up
done
say "network: ${#hosts[@]} namespaces on a bridge ($P-*)"

# Waits up to $1 seconds for a command to succeed.
wait_for() {  # seconds what command...
  local until=$(( $(date +%s) + $1 )) what=$2; shift 2
  until "$@" >/dev/null 2>&1; do
    [ "$(date +%s)" -lt "$until" ] || { echo "rig: $what: not within the time allowed" >&2; return 1; }
    sleep 0.2
  done
}

# ---------------------------------------------------------------- etcd
mkdir -p "$work/etcd"
start etcd etcd root etcd --name etcd --data-dir "$work/etcd" \
  --listen-client-urls "http://${addr[etcd]}:2379" --advertise-client-urls "http://${addr[etcd]}:2379" \
  --listen-peer-urls "http://${addr[etcd]}:2380" --initial-advertise-peer-urls "http://${addr[etcd]}:2380" \
  --initial-cluster "etcd=http://${addr[etcd]}:2380"
wait_for 30 "etcd" ns load env ETCDCTL_API=3 etcdctl --endpoints "http://${addr[etcd]}:2379" \
  --command-timeout=1s endpoint health
say "etcd up"

# ---------------------------------------------------------------- PostgreSQL under Patroni
secret() { head -c 18 /dev/urandom | base64 | tr -d '/+='; }
super_pw=$(secret) repl_pw=$(secret) rewind_pw=$(secret) app_pw=$(secret)
pgnodes=(pg1 pg2 pg3)
rest_nodes=$(for n in "${pgnodes[@]}"; do printf '%s:8008,' "${addr[$n]}"; done)
rest_nodes=${rest_nodes%,}
for n in "${pgnodes[@]}"; do
  mkdir -p "$work/$n"
  chown postgres:postgres "$work/$n"
  chmod 700 "$work/$n"
  cat >"$work/$n/patroni.yml" <<YML
scope: twang
name: $n
log:
  level: INFO
restapi:
  listen: ${addr[$n]}:8008
  connect_address: ${addr[$n]}:8008
etcd3:
  hosts: ${addr[etcd]}:2379
bootstrap:
  dcs:
    ttl: $ttl
    loop_wait: 1
    retry_timeout: 4
    maximum_lag_on_failover: 1048576
    synchronous_mode: true
    synchronous_mode_strict: true
    postgresql:
      use_pg_rewind: true
      remove_data_directory_on_rewind_failure: true
      parameters:
        wal_level: replica
        hot_standby: "on"
        wal_log_hints: "on"
        max_wal_senders: 10
        max_replication_slots: 10
        wal_keep_size: 512MB
        wal_sender_timeout: 5s
        wal_receiver_timeout: 5s
        wal_retrieve_retry_interval: 500ms
        synchronous_commit: "on"
        shared_buffers: 64MB
        max_connections: 100
  initdb:
    - encoding: UTF8
    - data-checksums
  pg_hba:
    - local all all peer
    - host replication replicator $net.0/24 scram-sha-256
    - host all all $net.0/24 scram-sha-256
postgresql:
  listen: ${addr[$n]}:5432
  connect_address: ${addr[$n]}:5432
  data_dir: $work/$n/data
  bin_dir: $pgbin
  pgpass: $work/$n/pgpass
  authentication:
    superuser: {username: postgres, password: "$super_pw"}
    replication: {username: replicator, password: "$repl_pw"}
    rewind: {username: rewinder, password: "$rewind_pw"}
  parameters:
    unix_socket_directories: $work/$n
tags:
  nofailover: false
YML
  chown postgres:postgres "$work/$n/patroni.yml"
  chmod 600 "$work/$n/patroni.yml"
done
start_patroni() { start "patroni-$1" "$1" postgres patroni "$work/$1/patroni.yml"; }
is_primary() { ns load curl -sf -o /dev/null -m 1 "http://${addr[$1]}:8008/primary"; }
streaming() { ns load "$py" "$here/rig.py" streaming --nodes "$rest_nodes" --want "$1"; }
cluster_state() { ns load "$py" "$here/rig.py" state --nodes "$rest_nodes"; }
new_leader() { local l; l=$(cluster_state | cut -d' ' -f1); [ "$l" != "$1" ] && [ "$l" != - ]; }

start_patroni pg1
wait_for 90 "the first PostgreSQL node's bootstrap" is_primary pg1
start_patroni pg2
start_patroni pg3
wait_for 120 "two standbys streaming, one synchronous" streaming 2
say "Patroni: $(cluster_state) (leader, synchronous standby, replica)"

# ---------------------------------------------------------------- HAProxy
cat >"$work/haproxy.cfg" <<CFG
global
  maxconn 2000
defaults
  mode tcp
  timeout connect 2s
  timeout client 120s
  timeout server 120s
  timeout check 1s
listen postgres
  bind ${addr[ha]}:5000
  option httpchk OPTIONS /primary
  http-check expect status 200
  default-server inter 500ms fall 2 rise 1 on-marked-down shutdown-sessions
$(for n in "${pgnodes[@]}"; do echo "  server $n ${addr[$n]}:5432 check port 8008"; done)
CFG
if [ "$tier" = web ]; then
  cat >>"$work/haproxy.cfg" <<CFG
listen web
  mode http
  bind ${addr[ha]}:8080
  balance roundrobin
  # A node that refuses the connection (killed, not yet marked down): the request, not sent yet,
  # goes to another node at once instead of waiting for the same one.
  retries 2
  option redispatch 1
  timeout client 60s
  timeout server 60s
  option httpchk GET /health
  http-check expect status 200
  default-server inter 500ms fall 2 rise 2 on-marked-down shutdown-sessions
$(for n in web1 web2 web3; do echo "  server $n ${addr[$n]}:8080 check"; done)
CFG
fi
start haproxy ha root haproxy -db -f "$work/haproxy.cfg"

printf '*:*:*:postgres:%s\n*:*:*:twang:%s\n' "$super_pw" "$app_pw" >"$work/pgpass"
chmod 600 "$work/pgpass"
export PGPASSFILE="$work/pgpass" PGCONNECT_TIMEOUT=2
super_dsn="host=${addr[ha]} port=5000 user=postgres dbname=postgres"
app_dsn="host=${addr[ha]} port=5000 user=twang dbname=twang"
psql_super() { ns load timeout 30 "$pgbin/psql" -X -q -v ON_ERROR_STOP=1 "$super_dsn" "$@"; }
# HAProxy counts a server up until its first checks fail: wait until it leads to the primary.
to_primary() {
  local i
  for i in 1 2 3 4; do [ "$(psql_super -tAc 'SELECT pg_is_in_recovery()')" = f ] || return 1; done
}
wait_for 30 "HAProxy leading to the primary" to_primary
psql_super -c "CREATE ROLE twang LOGIN PASSWORD '$app_pw'" -c "CREATE DATABASE twang OWNER twang"
# The game services keep their tables in a database of their own.
[ "$duels" -gt 0 ] && psql_super -c "CREATE DATABASE services OWNER twang"
start_s=$(date +%s%N)
if [ "$tier" = sql ]; then
  ns load timeout 300 "$py" "$here/rig.py" schema --dsn "$app_dsn" --players "$players"
elif [ "$tier" = web ]; then
  # The web nodes keep their own tables; the database holds the made-up players before they start.
  db="postgresql://twang@${addr[ha]}:5000/twang?connect_timeout=2"
  ns load timeout 600 "$web" --db "$db" --seed-players "$players" >"$work/seed.log" 2>&1
fi
if [ "$tier" = services ]; then say "HAProxy up"
else say "HAProxy up; $players players stored in $(( ($(date +%s%N) - start_s) / 1000000 )) ms"; fi

# ---------------------------------------------------------------- the web nodes
webnodes=()
if [ "$tier" = web ]; then
  webnodes=(web1 web2 web3)
  # The services' signing key: the load client signs each report's identity and match result.
  # (mint_wins writes on until its reader is gone: the pipe's end stops it.)
  pubkey=$("$mint" "$work/services.key" 2 0 | head -n1) || true
  [ ${#pubkey} -eq 64 ] || { echo "rig: mint_wins gave no public key" >&2; exit 1; }
  mkdir -p "$work/web"
  cp "$work/pgpass" "$work/web/pgpass"
  chown -R nobody "$work/web"
  # Without snapshots the log stays whole, so rig.py can replay it for the order hash.
  start_web() {
    start "$1" "$1" nobody env PGPASSFILE="$work/web/pgpass" "$web" --db "$db" --host "${addr[$1]}" --port 8080 --services-public-key "$pubkey" --max-per-address 1000 \
      --snapshot-every 0
  }
  web_healthy() { ns load curl -sf -o /dev/null -m 1 "http://${addr[$1]}:8080/health"; }
  for n in "${webnodes[@]}"; do start_web "$n"; done
  for n in "${webnodes[@]}"; do wait_for 120 "$n healthy" web_healthy "$n"; done
  say "web: ${webnodes[*]} healthy behind HAProxy"
fi

# ---------------------------------------------------------------- the load
if [ "$tier" != services ]; then
load_args=(--out "$work/acks" --stop "$work/stop" --players "$players" --clients "$clients" --procs "$procs"
           --max-seconds $(( budget - ($(date +%s) - started) - 60 )))
if [ "$tier" = sql ]; then
  load_args+=(--dsn "$app_dsn")
else
  load_args+=(--web "http://${addr[ha]}:8080" --mint "$mint $work/services.key $players 1")
fi
start load load root "$py" "$here/rig.py" load "${load_args[@]}"
say "load: $clients clients in $procs processes writing win reports through HAProxy"
sleep 5
fi

ladder_hash() { ns load timeout 300 "$py" "$here/rig.py" hash --tier "$tier" --dsn "$app_dsn" "$@"; }
# The hash of the order as of the last move before an injection, and the same prefix of the
# log read back once writes go through again (from whichever node is then the primary).
hash_before() {
  before=$(ladder_hash)
  event hash-before "$before"
}
hash_after() {
  local until=$(( $(date +%s) + 300 )) after
  until after=$(ladder_hash --upto "${before%% *}" 2>/dev/null); do
    [ "$(date +%s)" -lt "$until" ] || { echo "rig: no primary to read the ladder from" >&2; return 1; }
    sleep 0.5
  done
  event hash-after "$after"
}
restored() {
  wait_for 180 "the cluster back to two streaming standbys" streaming 2
  event restored
  say "  restored: $(cluster_state)"
  sleep 2
}

for k in $(seq 1 "$kills"); do
  read -r leader _ < <(cluster_state)
  hash_before
  event inject "kill -9 primary $k ($leader)"
  say "kill -9 of the primary $leader (Patroni and PostgreSQL), $k of $kills"
  kill_namespace "$leader" KILL
  { wait "${pid_of[patroni-$leader]}"; } 2>/dev/null || true
  wait_for 60 "a new leader" new_leader "$leader"
  hash_after
  say "  new primary: $(cluster_state | cut -d' ' -f1); $leader restarted"
  start_patroni "$leader"
  restored
done

for n in ${webnodes[@]+"${webnodes[@]:1:1}"}; do
  hash_before
  event inject "kill -9 web node $n"
  say "kill -9 of the web node $n"
  kill_namespace "$n" KILL
  { wait "${pid_of[$n]}"; } 2>/dev/null || true
  sleep 5
  hash_after
  start_web "$n"
  wait_for 120 "$n healthy again" web_healthy "$n"
  event restored
  say "  $n restarted and healthy"
done

if [ "$tier" != services ]; then
read -r leader sync _ < <(cluster_state)
hash_before
event inject "partition $leader from sync $sync"
say "partition: $leader cut off from its synchronous standby $sync for $cut_seconds s (nftables)"
ns "$leader" nft -f - <<NFT
table inet rigcut {
  chain in { type filter hook input priority 0; policy accept; ip saddr ${addr[$sync]} drop; }
  chain out { type filter hook output priority 0; policy accept; ip daddr ${addr[$sync]} drop; }
}
NFT
sleep "$cut_seconds"
say "  during the cut: $(cluster_state)"
ns "$leader" nft delete table inet rigcut
hash_after
restored

touch "$work/stop"
wait_for 60 "the load to stop" bash -c "! kill -0 ${pid_of[load]} 2>/dev/null"
wait "${pid_of[load]}" || true
unset 'pid_of[load]'
sleep 2
say "load stopped; checking every acknowledged write"
echo
echo "$(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg); $players players; tier $tier; Patroni ttl $ttl s"
ns load timeout 120 "$py" "$here/rig.py" report --tier "$tier" --acks "$work/acks" --events "$events" \
  --dsn "$app_dsn" --dsn-template "host=HOST port=5432 user=twang dbname=twang" \
  --pg "$(for n in "${pgnodes[@]}"; do printf '%s,' "${addr[$n]}"; done | sed 's/,$//')" \
  --web-nodes "$(for n in ${webnodes[@]+"${webnodes[@]}"}; do printf '%s:8080,' "${addr[$n]}"; done | sed 's/,$//')"
fi

[ "$duels" -gt 0 ] && . "$here/rig_services.sh"
exit 0
