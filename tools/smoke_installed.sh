#!/usr/bin/env bash
# Installs a release build folder into a temporary prefix and checks the installed copy: it
# starts (smoke_start.sh), and a copy of the program without its interface bundle says so on
# standard error and exits with status 1.
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "usage: $0 BUILD_FOLDER" >&2
  exit 2
fi
build=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
bash "$here/smoke_start.sh" "$work/prefix/bin/ovek"

mkdir "$work/bare"
cp "$work/prefix/lib/ovek/ovek" "$work/bare/ovek"
status=0
env -u DISPLAY -u WAYLAND_DISPLAY "$work/bare/ovek" >/dev/null 2>"$work/bare.log" || status=$?
expected="ovek: the application could not start: the interface bundle $work/bare/browser/index.html is missing; install Ovek again"
if [ "$status" -ne 1 ] || [ "$(cat "$work/bare.log")" != "$expected" ]; then
  echo "smoke: a copy without its interface bundle ended with status $status and said:" >&2
  cat "$work/bare.log" >&2
  exit 1
fi
echo "smoke: a copy without its interface bundle says so and exits with status 1"
