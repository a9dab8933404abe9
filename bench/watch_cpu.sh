#!/usr/bin/env bash
# CPU cost of headless surveillance while it records all the time: runs
# `vigilorix-cli watch` on the built-in test scene at 320 x 240 with sound and
# "Motion" 0 for SECONDS (default 60) and prints the process's CPU time per
# second of recording.
#   bench/watch_cpu.sh [SECONDS] [path/to/vigilorix-cli]
set -euo pipefail
seconds=${1:-60}
cli=${2:-$(dirname "$0")/../build/release/src/cli/vigilorix-cli}
# Absolute: the run happens in a directory of its own.
cli=$(realpath "$cli")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export VIGILORIX_REGISTRY=$work/r.sqlite3 XDG_RUNTIME_DIR=$work XDG_DATA_HOME=$work/data
cd "$work"
for setting in "Directory $work/cap" "Width 320" "Height 240" "Audio 1" "Motion 0" "Alarm 0" "AutoSend 0"; do
  "$cli" settings $setting >/dev/null
done
/usr/bin/time -f "%U %S %e" -o "$work/time" "$cli" watch --seconds "$seconds" >"$work/events"
read -r user sys wall <"$work/time"
# Event lines start with the local date and time.
file=$(sed -n 's/^[0-9-]* [0-9:]* recording stopped //p' "$work/events" | head -1)
recorded=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$file")
awk -v u="$user" -v s="$sys" -v w="$wall" -v r="$recorded" 'BEGIN {
  cpu = u + s
  printf "wall %.1f s, recorded %.1f s, CPU %.2f s (user %.2f, system %.2f)\n", w, r, cpu, u, s
  printf "CPU per second of recording: %.1f ms = %.2f %% of one core\n", 1000 * cpu / r, 100 * cpu / r
}'
