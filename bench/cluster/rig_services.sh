# The game services' part of the cluster rig, sourced by rig.sh once its database is up (its
# helpers, namespaces, PIDs and clean-up are rig.sh's): two front ends and four relays over the
# rig's PostgreSQL, synthetic duels and a few real games, a relay and a front end killed -9.

svc="$work/svc"
mkdir -p "$svc"
cp "$work/pgpass" "$svc/pgpass"
# One signing key for every front end and relay; with the web tier, the one its nodes trust, so
# the real games' wins count there too.
if [ -f "$work/services.key" ]; then
  cp "$work/services.key" "$svc/key"
else
  "$services" --key-file "$svc/key" --print-public-key >/dev/null
fi
chown -R nobody "$svc"
chmod 600 "$svc/key" "$svc/pgpass"
svc_db="postgresql://twang@${addr[ha]}:5000/services?connect_timeout=2"
svc_dsn="host=${addr[ha]} port=5000 user=twang dbname=services"
psql_svc() { ns load timeout 30 "$pgbin/psql" -X -q -tA -v ON_ERROR_STOP=1 "$svc_dsn" -c "$1"; }

if [ "$ci" -eq 1 ]; then round_ms=3000 duel_procs=4; else round_ms=5000 duel_procs=12; fi
[ "$duel_procs" -gt "$duels" ] && duel_procs=$duels
players_n=$(( duels * 2 ))
echo
start_s=$(date +%s%N)
ns load env PGPASSFILE="$svc/pgpass" timeout 900 "$duels_exe" seed "$svc_db" "$players_n" "$svc/tokens" \
  >"$work/duels-seed.log" 2>&1
chmod 644 "$svc/tokens"
say "services: $players_n players with a session each stored in $(( ($(date +%s%N) - start_s) / 1000000 )) ms"

# Every duel comes from the one address of the clients' namespace: its limits are the hosts'.
svc_limits=(--max-connections 4095 --max-connections-per-address 4095 --new-accounts-per-address 100)
relays=(relay1 relay2 relay3 relay4)
fronts=(front1 front2)
start_member() {  # role namespace port
  start "$2" "$2" nobody env PGPASSFILE="$svc/pgpass" "$services" --role "$1" --db "$svc_db" \
    --key-file "$svc/key" --host "${addr[$2]}" --port "$3" --public-address "${addr[$2]}:$3" "${svc_limits[@]}"
}
for r in "${relays[@]}"; do start_member relay "$r" 18713; done
live_relays() {
  [ "$(psql_svc "SELECT count(*) FROM members WHERE role = 'relay' AND heartbeat_at > clock_timestamp() - interval '1 second'")" = "$1" ]
}
wait_for 60 "four relays beating" live_relays 4
for f in "${fronts[@]}"; do start_member front "$f" 18712; done
listening() { grep -q '^listening on' "$work/$1.log"; }
for f in "${fronts[@]}"; do wait_for 60 "$f listening" listening "$f"; done
front_list="${addr[front1]}:18712,${addr[front2]}:18712"
relay_list=$(for r in "${relays[@]}"; do printf '%s:18713,' "${addr[$r]}"; done | sed 's/,$//')
say "services: front ends ${fronts[*]} and relays ${relays[*]} up over PostgreSQL (through HAProxy)"

# The synthetic duels: both players of each room in one process, the rooms spread over them.
for k in $(seq 0 $(( duel_procs - 1 ))); do
  first=$(( duels * k / duel_procs )) last=$(( duels * (k + 1) / duel_procs ))
  start "duels$k" duel root "$duels_exe" play --fronts "$front_list" --tokens "$svc/tokens" \
    --first "$first" --rooms $(( last - first )) --go "$svc/go" --round-ms "$round_ms" \
    --out "$svc/duels$k.out"
done
all_ready() {
  local k
  for k in $(seq 0 $(( duel_procs - 1 ))); do grep -q '^ready' "$work/duels$k.log" || return 1; done
}
start_s=$(date +%s%N)
wait_for 300 "every synthetic duel in its room" all_ready
say "services: $duels duels in their rooms on the relays ($duel_procs client processes) in $(( ($(date +%s%N) - start_s) / 1000000 )) ms"

# The real games: pairs of headless autopilots, each given both front ends.
web_args=()
[ "$tier" = web ] && web_args=(--web-url "http://${addr[ha]}:8080")
for g in $(seq 1 "$games"); do
  mkdir -p "$svc/game$g"
  echo "secret-of-rig-archer-$g-$$" >"$svc/game$g/password"
  start "game$g" duel root env XDG_CONFIG_HOME="$svc/game$g" "$game" --headless --autoplay quick \
    --seed "$g" --sign-in "RigArcher$g" --password-file "$svc/game$g/password" --services "$front_list" \
    ${web_args[@]+"${web_args[@]}"} --data-dir "$svc/game$g/data"
done
# The relay to kill: the real games' (their rooms are the only ones with messages yet).
victim=relay1
if [ "$games" -ge 2 ]; then
  games_playing() {
    [ "$(psql_svc "SELECT count(*) FROM (SELECT room_id FROM room_log GROUP BY room_id HAVING count(DISTINCT side) = 2) r")" -ge $(( games / 2 )) ]
  }
  wait_for 180 "the real games' duels under way" games_playing
  room=$(psql_svc "SELECT room_id FROM room_log GROUP BY room_id HAVING count(DISTINCT side) = 2 ORDER BY room_id LIMIT 1")
  at=$("$duels_exe" place "$room" "$relay_list")
  for r in "${relays[@]}"; do [ "${addr[$r]}:18713" = "$at" ] && victim=$r; done
  say "services: the real games play; the first pair's room is on $victim"
fi

# Go: every duel starts its match at once; the relay dies in its third round, a front end in
# its sixth, and the matches end in the eighth.
go_us=$(( $(date +%s%N) / 1000 + 1000000 ))
echo "$go_us" >"$svc/go"
sleep 1
sleep "$(awk -v r="$round_ms" 'BEGIN { printf "%.3f", r * 2.5 / 1000 }')"
event inject "kill -9 relay $victim"
say "kill -9 of the relay $victim under $duels live duels and $(( games / 2 )) real ones"
kill_namespace "$victim" KILL
{ wait "${pid_of[$victim]}"; } 2>/dev/null || true
sleep "$(awk -v r="$round_ms" 'BEGIN { printf "%.3f", r * 3 / 1000 }')"
front_victim=front1
event inject "kill -9 front end $front_victim"
say "kill -9 of the front end $front_victim"
kill_namespace "$front_victim" KILL
{ wait "${pid_of[$front_victim]}"; } 2>/dev/null || true

duels_done() {
  local k
  for k in $(seq 0 $(( duel_procs - 1 ))); do ! kill -0 "${pid_of[duels$k]}" 2>/dev/null || return 1; done
}
wait_for $(( round_ms * 8 / 1000 + 60 )) "the synthetic duels to end" duels_done
for k in $(seq 0 $(( duel_procs - 1 ))); do wait "${pid_of[duels$k]}" 2>/dev/null || true; done
games_done() {
  local g
  for g in $(seq 1 "$games"); do ! kill -0 "${pid_of[game$g]}" 2>/dev/null || return 1; done
}
[ "$games" -eq 0 ] || wait_for 300 "the real games to end" games_done || true
say "services: the duels are over"
echo
echo "$(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg); game services: 2 front ends, 4 relays, $duels synthetic duels" \
  "in $duel_procs processes (rounds of $round_ms ms), $games real games"
echo "kill -9 of the relay $victim (${addr[$victim]}:18713) in round 3, of the front end $front_victim in round 6:"
games_ok=1
for g in $(seq 1 "$games"); do
  summary=$(grep -h '"result"' "$work/game$g.log" | tail -n1)
  echo "  real game $g: ${summary:-no summary}"
  [ -n "$summary" ] || games_ok=0
done
if [ "$games" -ge 2 ]; then
  # Each pair's two summaries tell one match: one win, one loss (or both the same draw-free
  # result is a fault).
  wins=$(grep -h '"result"' "$work"/game*.log | grep -c '"result":"win"' || true)
  [ "$wins" -eq $(( games / 2 )) ] || games_ok=0
  echo "  real games: $wins wins among $games summaries (one a pair wanted)"
fi
rc=0
ns duel "$duels_exe" report --relay "${addr[$victim]}:18713" --front "${addr[$front_victim]}:18712" \
  "$svc"/duels*.out || rc=$?
[ "$games_ok" -eq 1 ] || { echo "rig: a real game's match did not end with one result" >&2; rc=3; }
[ "$rc" -eq 0 ] || exit "$rc"
