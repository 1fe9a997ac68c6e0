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
. "$(dirname "$0")/interrupt_check.sh"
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
interrupt_and_check "$log" "$guard" 5
