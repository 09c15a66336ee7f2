#!/usr/bin/env bash
# A small lab of three network namespaces on this machine: the servers in one, a game in each of
# the other two, joined by a bridge. Each game's link is delayed (vde_switch + wirefilter) and
# loses a share of its outgoing packets (nftables). Traffic stays inside these namespaces.
#
#   netns_lab.sh up DELAY_MS LOSS_PERCENT   sets everything up (one-way delay per game link)
#   netns_lab.sh down                        tears everything down (safe to run twice)
#
# Needs root, iproute2, vde2 and nftables. Addresses: servers 10.231.0.1, games .11 and .12.
# The namespaces are named $TWANG_LAB-net, -srv, -a and -b (default twlab), so labs with other
# names can run side by side.
set -euo pipefail

PREFIX=${TWANG_LAB:-twlab}
case "$PREFIX" in
  *[!a-z0-9]*|'') echo "netns_lab: TWANG_LAB must be lower-case letters and digits" >&2; exit 2 ;;
esac
[ ${#PREFIX} -le 8 ] || { echo "netns_lab: TWANG_LAB must be at most 8 characters" >&2; exit 2; }
NET=$PREFIX-net
SRV=$PREFIX-srv
HOSTS=(a b)
RUN=/run/$PREFIX

ns() { local n=$1; shift; ip netns exec "$n" "$@"; }

down() {
  if [ -d "$RUN" ]; then
    for pidfile in "$RUN"/*.pid; do
      [ -f "$pidfile" ] || continue
      kill "$(cat "$pidfile")" 2>/dev/null || true
    done
  fi
  # wirefilter runs under a shell of its own; end whatever still holds our sockets.
  pkill -f "wirefilter -v $RUN/" 2>/dev/null || true
  pkill -f "vde_switch --daemon --hub --tap $PREFIX-" 2>/dev/null || true
  # Whatever still runs inside the namespaces (a server whose starting shell was killed before
  # it) would outlive them, bound to nothing: ask it to stop, then make it.
  local n left
  for sig in TERM KILL; do
    left=0
    for n in "$NET" "$SRV" "${HOSTS[@]/#/$PREFIX-}"; do
      for p in $(ip netns pids "$n" 2>/dev/null); do kill -s "$sig" "$p" 2>/dev/null && left=1; done
    done
    [ "$left" -eq 0 ] && break
    for _ in $(seq 1 20); do
      left=0
      for n in "$NET" "$SRV" "${HOSTS[@]/#/$PREFIX-}"; do
        [ -n "$(ip netns pids "$n" 2>/dev/null)" ] && left=1
      done
      [ "$left" -eq 0 ] && break
      sleep 0.1
    done
    [ "$left" -eq 0 ] && break
  done
  for n in "$NET" "$SRV" "${HOSTS[@]/#/$PREFIX-}"; do
    ip netns del "$n" 2>/dev/null || true
  done
  rm -rf "$RUN"
}

up() {
  local delay=${1:-30} loss=${2:-0}
  down
  mkdir -p "$RUN"
  ip netns add "$NET"
  ns "$NET" ip link set lo up
  ns "$NET" ip link add br0 type bridge
  ns "$NET" ip link set br0 up

  # The servers: a plain link on the bridge.
  ip netns add "$SRV"
  ns "$SRV" ip link set lo up
  ip link add srv0 netns "$SRV" type veth peer name srv-link netns "$NET"
  ns "$SRV" ip addr add 10.231.0.1/24 dev srv0
  ns "$SRV" ip link set srv0 up
  ns "$NET" ip link set srv-link master br0 up

  local i=11
  for h in "${HOSTS[@]}"; do
    local hn=$PREFIX-$h
    ip netns add "$hn"
    ns "$hn" ip link set lo up
    ip link add eth0 netns "$hn" type veth peer name "$h-link" netns "$NET"
    ns "$hn" ip addr add "10.231.0.$i/24" dev eth0
    ns "$hn" ip link set eth0 up
    # The host's link goes to a bridge of its own with tap A; tap B sits on the shared bridge;
    # the hub and the wire filter carry frames between A and B with the delay.
    ns "$NET" ip link add "br-$h" type bridge
    ns "$NET" ip tuntap add "$PREFIX-$h-A" mode tap
    ns "$NET" ip tuntap add "$PREFIX-$h-B" mode tap
    ns "$NET" ip link set "$h-link" master "br-$h" up
    ns "$NET" ip link set "$PREFIX-$h-A" master "br-$h" up
    ns "$NET" ip link set "$PREFIX-$h-B" master br0 up
    ns "$NET" ip link set "br-$h" up
    ns "$NET" vde_switch --daemon --hub --tap "$PREFIX-$h-A" --sock "$RUN/$h.sock" \
      --pidfile "$RUN/$h-switch.pid" </dev/null >"$RUN/$h-switch.log" 2>&1
    ns "$NET" setsid -f sh -c "echo \$\$ > $RUN/$h-filter.pid; exec sleep infinity | wirefilter -v $RUN/$h.sock:tap://$PREFIX-$h-B -d $delay" \
      </dev/null >"$RUN/$h-filter.log" 2>&1
    if [ "$loss" != 0 ]; then
      # Drops a share of what the game sends: every path between the games crosses one such link.
      ns "$hn" nft -f - <<NFT
table inet $PREFIX {
  chain out {
    type filter hook output priority 0; policy accept;
    oifname "eth0" numgen random mod 100 < $loss drop
  }
}
NFT
    fi
    i=$((i + 1))
  done
  # Static neighbours: no ARP round trips through the delayed links.
  local macs=()
  macs+=("10.231.0.1 $(ns "$SRV" cat /sys/class/net/srv0/address)")
  i=11
  for h in "${HOSTS[@]}"; do
    macs+=("10.231.0.$i $(ns "$PREFIX-$h" cat /sys/class/net/eth0/address)")
    i=$((i + 1))
  done
  for n in "$SRV" "${HOSTS[@]/#/$PREFIX-}"; do
    local dev=eth0; [ "$n" = "$SRV" ] && dev=srv0
    for m in "${macs[@]}"; do
      set -- $m
      ns "$n" ip neigh replace "$1" lladdr "$2" dev "$dev" nud permanent 2>/dev/null || true
    done
  done
  # Wait until the filters carry traffic.
  for _ in $(seq 50); do
    if ns "$PREFIX-a" ping -c1 -W1 10.231.0.1 >/dev/null 2>&1 &&
       ns "$PREFIX-b" ping -c1 -W1 10.231.0.1 >/dev/null 2>&1; then
      return 0
    fi
    sleep 0.2
  done
  echo "netns_lab: links did not come up" >&2
  return 1
}

case "${1:-}" in
  up) shift; up "$@" ;;
  down) down ;;
  *) echo "usage: $0 up DELAY_MS LOSS_PERCENT | down" >&2; exit 2 ;;
esac
