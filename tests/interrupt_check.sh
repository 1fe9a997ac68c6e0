# Sourced by the real-Octave Ctrl-C harnesses, whose background octave-cli
# prints "started" as the call begins, "finished" if it ran to its end and
# "unwound <time()>" from its cleanup block.
#
#   interrupt_and_check LOG PID PROCESS_END_LIMIT
#
# waits for "started" in LOG, lets the call run for a second, sends SIGINT
# to PID (a timeout wrapping octave-cli, which hands it on), and fails
# unless the call unwound within a second of the signal, without its
# result, and the process ended within PROCESS_END_LIMIT seconds.
interrupt_and_check() {
  local log=$1 guard=$2 end_limit=$3
  for _ in $(seq 600); do
    grep -q started "$log" && break
    sleep 0.05
  done
  sleep 1
  local signalled ended unwound status=0
  signalled=$(date +%s.%N)
  kill -INT "$guard"
  wait "$guard" || status=$?
  ended=$(date +%s.%N)
  cat "$log"
  if grep -q finished "$log"; then
    echo "FAIL: the call ran to its end"; return 1
  fi
  unwound=$(sed -n 's/^unwound //p' "$log")
  if [ -z "$unwound" ]; then
    echo "FAIL: no cleanup after the signal (exit status $status)"; return 1
  fi
  echo "$signalled $unwound $ended $status $end_limit" | awk '{
    printf "interrupt to unwind: %.3f s, to process end: %.3f s (exit status %d)\n", $2 - $1, $3 - $1, $4
    if ($2 - $1 > 1 || $3 - $1 > $5) { print "FAIL: too slow"; exit 1 }
  }' || return 1
  echo "passed"
}
