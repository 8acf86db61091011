#!/bin/sh
# Runs the end-to-end suite on an X display of its own, so that it needs no
# desktop: CI and developers run it the same way.
set -u
here=$(cd "$(dirname "$0")" && pwd)
cd "$here" || exit 1

# Only the automation build lets WebDriver drive the web view.
if [ ! -x ../build/automation/ovek ]; then
  echo "e2e: ../build/automation/ovek is missing; build it with 'make build'" >&2
  exit 1
fi
if [ ! -d node_modules ]; then
  npm ci --no-audit --no-fund || exit 1
fi

work=$(mktemp -d)
xvfb=
cleanup() {
  if [ -n "$xvfb" ]; then
    kill "$xvfb" 2>/dev/null
    wait "$xvfb" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Xvfb picks a free display itself and writes its number to fd 3. Without
# -noreset it resets whenever its last client leaves, and refuses the
# connections of the next test while it does.
Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
tries=0
until [ -s "$work/display" ]; do
  tries=$((tries + 1))
  if [ "$tries" -gt 100 ] || ! kill -0 "$xvfb" 2>/dev/null; then
    echo "e2e: Xvfb did not start" >&2
    cat "$work/xvfb.log" >&2
    exit 1
  fi
  sleep 0.1
done
DISPLAY=:$(cat "$work/display")
export DISPLAY
unset WAYLAND_DISPLAY

npm test
