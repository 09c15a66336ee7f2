# Sourced by the run benches once $build is set: the build's game as $twang, a work folder
# ($work) removed at exit, and ${closed[@]}, closed ports for the web server and the services,
# so no run meets a game the developer is playing; with no config file, nor their settings.
twang="$build/twang"
[ -x "$twang" ] || { echo "no $twang: cmake --preset release && cmake --build --preset release" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
closed=(--web-url http://127.0.0.1:9 --services 127.0.0.1:9)
export XDG_CONFIG_HOME="$work/noconfig"
