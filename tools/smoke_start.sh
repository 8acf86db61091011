#!/usr/bin/env bash
# Starts a program once on an X display and a session bus of its own, with WebKit's inspector
# variables pointing at free local ports. Its window must be mapped within 20 s, nothing may
# listen on those ports, it must still run 5 s later, and SIGTERM must end it with status 0.
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "usage: $0 PROGRAM" >&2
  exit 2
fi
program=$1

work=$(mktemp -d)
xvfb=
bus=
app=
cleanup() {
  for pid in $app $bus $xvfb; do
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  # WebKit's helper processes may still write their caches for a moment after the program ends.
  rm -rf "$work" 2>/dev/null || { sleep 1; rm -rf "$work"; } || true
}
trap cleanup EXIT

fail() {
  echo "smoke: $program: $*" >&2
  if [ -s "$work/app.log" ]; then
    echo "--- its output:" >&2
    cat "$work/app.log" >&2
  fi
  exit 1
}

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb" 2>/dev/null || break
  sleep 0.1
done
[ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=:$(cat "$work/display")
unset WAYLAND_DISPLAY

# A session bus of its own keeps the program from reaching a running Ovek.
bus_info=$(dbus-daemon --session --fork --print-address=1 --print-pid=1 2>"$work/bus.log") ||
  fail "the session bus did not start: $(cat "$work/bus.log")"
export DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p <<<"$bus_info")
bus=$(sed -n 2p <<<"$bus_info")
# The accessibility bus is not needed here and would only add start-up work.
export NO_AT_BRIDGE=1

mkdir -p "$work/home" "$work/config" "$work/data" "$work/cache"
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
listening() {
  (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}
inspector_port=$(free_port)
http_port=$(free_port)
check_ports() {
  for port in "$inspector_port" "$http_port"; do
    if listening "$port"; then fail "something listens on 127.0.0.1:$port, which an inspector variable named"; fi
  done
}

WEBKIT_INSPECTOR_SERVER=127.0.0.1:$inspector_port WEBKIT_INSPECTOR_HTTP_SERVER=127.0.0.1:$http_port \
  "$program" >"$work/app.log" 2>&1 &
app=$!

# Polled: a search can fail on a window that goes away while it looks.
deadline=$((SECONDS + 20))
until xdotool search --onlyvisible --classname '^ovek$' >/dev/null 2>&1; do
  kill -0 "$app" 2>/dev/null || fail "ended before its window showed"
  [ "$SECONDS" -lt "$deadline" ] || fail "its window was not mapped within 20 s"
  sleep 0.2
done
check_ports
sleep 5
kill -0 "$app" 2>/dev/null || fail "ended within 5 s of showing its window"
check_ports

kill -TERM "$app"
status=
for _ in $(seq 100); do
  if ! kill -0 "$app" 2>/dev/null; then
    status=0
    wait "$app" || status=$?
    break
  fi
  sleep 0.1
done
[ -n "$status" ] || fail "still running 10 s after SIGTERM"
app=
[ "$status" -eq 0 ] || fail "SIGTERM ended it with status $status"
echo "smoke: $program started, showed its window, opened no inspector port and ended on SIGTERM"
