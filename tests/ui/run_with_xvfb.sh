#!/usr/bin/env bash
# Runs a program on a virtual X display of its own:
#   run_with_xvfb.sh PROGRAM [ARGS...]
# The display is 1024 × 768 at 24 bits unless VIGILORIX_XVFB_SCREEN says
# otherwise (e.g. 2600x1800x24); it is stopped when the program ends.
set -uo pipefail
work=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 "${VIGILORIX_XVFB_SCREEN:-1024x768x24}" -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 1 100); do
  grep -q '^[0-9]' "$work/display" 2>/dev/null && break
  kill -0 $xvfb 2>/dev/null || break
  sleep 0.1
done
if ! grep -q '^[0-9]' "$work/display" 2>/dev/null; then
  echo "run_with_xvfb: Xvfb did not start" >&2
  cat "$work/xvfb.log" >&2
  kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null
  rm -rf "$work"
  exit 1
fi
export DISPLAY=":$(head -n1 "$work/display")"
export QT_QPA_PLATFORM=xcb
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$work}"
# For sanitizer builds: leaks of the X11 platform's system libraries are not ours.
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$(cd "$(dirname "$0")" && pwd)/lsan_suppressions.txt"
"$@"
status=$?
kill $xvfb 2>/dev/null
wait $xvfb 2>/dev/null
rm -rf "$work"
exit $status
