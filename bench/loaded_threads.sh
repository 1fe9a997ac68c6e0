#!/bin/sh
# Runs bench/loaded_threads.m with BUSY (default: one per core) processes
# that keep the cores busy, and reports the load before and after.
#   bench/loaded_threads.sh [BUSY [REPEATS]]   (after the build: build/mex)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
busy=${1:-$(nproc)}
repeats=${2:-5}
pids=""
stop_load() { [ -n "$pids" ] && kill $pids 2>/dev/null || true; }
trap stop_load EXIT INT TERM
i=0
while [ "$i" -lt "$busy" ]; do
  sh -c 'while :; do :; done' &
  pids="$pids $!"
  i=$((i + 1))
done
sleep 2
echo "busy processes: $busy; before: $(uptime)"
timeout -s KILL 3600 octave-cli --no-gui --norc --quiet "$here/loaded_threads.m" \
  "$here/../build/mex" "$repeats" 2>&1 | grep -v "ignoring const execution_exception" || true
echo "after: $(uptime)"
