#!/bin/bash
# Ctrl-C in a real Octave: a background octave-cli runs a ravelin call of
# about ten seconds and gets SIGINT once it is under way. The call must
# unwind within a second of the signal (the cleanup block stamps the time),
# without its result, and the process must have ended within that second
# too. (A signal after the module has returned waits for Octave's own copy
# of the output, which no module can cut short: about a second per 2 GB.)
#
#   tests/ravelin_interrupt.sh <folder holding ravelin.mex> [octave-cli]
set -eu
set -m  # job control: a background job keeps SIGINT, as at a terminal
. "$(dirname "$0")/interrupt_check.sh"
mexdir=$(cd "$1" && pwd)
octave=${2:-octave-cli}
log=$(mktemp)
trap 'rm -f "$log"' EXIT

timeout -s KILL 120 "$octave" --no-gui --norc --quiet --eval "
  addpath('$mexdir');
  X = sparse(rand(400, 4500));
  unwind_protect
    printf('started\n'); fflush(stdout);
    K = ravelin(X, X, 1, [1 0 2], struct('threads', 2));
    printf('finished\n');
  unwind_protect_cleanup
    printf('unwound %.6f\n', time()); fflush(stdout);
  end_unwind_protect" > "$log" 2>&1 &
guard=$!
interrupt_and_check "$log" "$guard" 1
