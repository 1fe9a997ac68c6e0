#!/bin/bash
# Ctrl-C in a real Octave during a pelkoread call: the module reads a named
# pipe fed without end by comment lines (which it skips, so memory stays
# flat) and gets SIGINT once it is under way. The call must unwind within a
# second of the signal, without a result, and the process must end soon
# after.
#
#   tests/pelkoread_interrupt.sh <folder holding pelkoread.mex> [octave-cli]
set -eu
set -m  # job control: a background job keeps SIGINT, as at a terminal
mexdir=$(cd "$1" && pwd)
octave=${2:-octave-cli}
work=$(mktemp -d)
feeder=""
cleanup() {
  if [ -n "$feeder" ]; then kill "$feeder" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
log="$work/log"
mkfifo "$work/pipe"
yes '# a comment line, skipped' > "$work/pipe" &
feeder=$!

timeout -s KILL 120 "$octave" --no-gui --norc --quiet --eval "
  addpath('$mexdir');
  pelkoread('/dev/null');  % loaded before the signal can come
  unwind_protect
    printf('started\n'); fflush(stdout);
    [y, X] = pelkoread('$work/pipe');
    printf('finished\n');
  unwind_protect_cleanup
    printf('unwound %.6f\n', time()); fflush(stdout);
  end_unwind_protect" > "$log" 2>&1 &
guard=$!
for _ in $(seq 600); do
  grep -q started "$log" && break
  sleep 0.05
done
sleep 1
signalled=$(date +%s.%N)
kill -INT "$guard"  # timeout hands the signal on to octave-cli
status=0
wait "$guard" || status=$?
ended=$(date +%s.%N)
cat "$log"
if grep -q finished "$log"; then
  echo "FAIL: the call ran to its end"; exit 1
fi
unwound=$(sed -n 's/^unwound //p' "$log")
if [ -z "$unwound" ]; then
  echo "FAIL: no cleanup after the signal (exit status $status)"; exit 1
fi
echo "$signalled $unwound $ended $status" | awk '{
  printf "interrupt to unwind: %.3f s, to process end: %.3f s (exit status %d)\n", $2 - $1, $3 - $1, $4
  if ($2 - $1 > 1 || $3 - $1 > 5) { print "FAIL: too slow"; exit 1 }
}'
echo "passed"
