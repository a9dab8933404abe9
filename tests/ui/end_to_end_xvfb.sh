#!/usr/bin/env bash
# Runs the window tests named by a GoogleTest filter on a real X server of
# their own (Xvfb): shaped windows, real painting, the xcb platform.
#   end_to_end_xvfb.sh UI_TESTS_BINARY FILTER
set -euo pipefail
binary=$1
filter=$2
work=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
cleanup() {
  kill "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || { echo "Xvfb did not start:"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=":$(cat "$work/display")"
export QT_QPA_PLATFORM=xcb
export XDG_RUNTIME_DIR="$work/runtime"
# The X11 platform's session-bus client keeps a buffer for the life of the process.
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$(cd "$(dirname "$0")" && pwd)/lsan_suppressions.txt"
mkdir -m 0700 "$XDG_RUNTIME_DIR"
"$binary" --gtest_filter="$filter"
