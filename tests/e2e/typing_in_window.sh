#!/usr/bin/env bash
# Types names into the sign-in screen of a real window under Xvfb, through the X server's own
# keyboard, and checks that every character arrived, from the first one on. Each case keeps
# the keyboard layout fixed while it types, as a player's keyboard is: xdotool's remapping of
# a spare key for letters missing from the layout is resolved when a client reads the event,
# so it loses letters in any client that reads them a frame later, and is not used here.
set -euo pipefail
game=${1:?usage: typing_in_window.sh TWANG_BINARY}
for tool in xvfb-run xdotool setxkbmap; do
  command -v "$tool" >/dev/null || { echo "$tool missing: tools/ensure-deps" >&2; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One case: layout, the xdotool key names for the name, for the password, and what must arrive.
type_case() {
  local layout=$1 name_keys=$2 password_keys=$3 want=$4
  local out="$work/$layout.out"
  xvfb-run -a -s "-screen 0 1280x720x24" bash -c '
    set -u
    setxkbmap -layout "$1" || exit 3
    "$2" --scene test_screens_signin_typing --window 1280x720 --data-dir "$3/data" >"$4" 2>"$4.err" &
    game=$!
    # The scene says when the screen is open, with the name field focused.
    for _ in $(seq 300); do grep -q typing_ready "$4" && break; sleep 0.1; done
    # Xvfb takes the first layout change only partly: the core keyboard map keeps the old
    # keysyms, so xdotool would fall back to remapping a spare key. The second change takes.
    setxkbmap -layout "$1" || exit 3
    # No window manager runs here: give the game the keyboard focus itself.
    window=$(xdotool search --sync --onlyvisible --pid "$game" | head -1)
    xdotool windowfocus --sync "$window"
    sleep 0.3
    xdotool key --delay 12 $5 Tab $6 Return
    for _ in $(seq 100); do kill -0 "$game" 2>/dev/null || break; sleep 0.1; done
    kill "$game" 2>/dev/null
    wait "$game"
  ' typing "$layout" "$game" "$work" "$out" "$name_keys" "$password_keys" || true
  local got
  got=$(grep -o '"typed_name":"[^"]*"' "$out" | cut -d'"' -f4 || true)
  if [ "$got" != "$want" ]; then
    echo "layout $layout: typed \"$want\", the field holds \"$got\"" >&2
    cat "$out.err" >&2
    return 1
  fi
  echo "layout $layout: \"$got\" arrived whole"
}

status=0
type_case ru \
  "shift+Cyrillic_o Cyrillic_el Cyrillic_softsign Cyrillic_ghe Cyrillic_a space shift+Cyrillic_io Cyrillic_zhe Cyrillic_i Cyrillic_ka" \
  "Cyrillic_te Cyrillic_ie Cyrillic_te Cyrillic_i Cyrillic_ve Cyrillic_a 7" \
  "Ольга Ёжик" || status=1
type_case us \
  "shift+r o b i n shift+underscore shift+h o o d 4 2" \
  "b o w s t r i n g" \
  "Robin_Hood42" || status=1
exit $status
