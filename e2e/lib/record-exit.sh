#!/bin/sh
# The driver starts this in place of the app, so that the harness learns the
# app's process id, exit status and output, which the driver keeps to itself.
"$E2E_BINARY" "$@" >>"$E2E_RECORD_DIR/session.log" 2>&1 &
app=$!
echo "$app" > "$E2E_RECORD_DIR/app.pid"
trap 'kill -TERM "$app" 2>/dev/null' TERM INT HUP
# A trapped signal interrupts wait; wait again until the app is really gone.
while :; do
  wait "$app"
  status=$?
  kill -0 "$app" 2>/dev/null || break
done
echo "$status" > "$E2E_RECORD_DIR/app.status"
exit "$status"
