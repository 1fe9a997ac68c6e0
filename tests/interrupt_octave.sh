#!/bin/sh
# Ctrl-C in a real Octave session: an interactive octave-cli, fed through a
# pipe, starts a solve of many seconds at verbosity 0 (pelkomex on the
# kernel matrix, or pelkodata on the points) and gets SIGINT once it is
# inside the solve. It must be back at its prompt within a second, with the
# solve's output never assigned.
#
#   tests/interrupt_octave.sh <octave-cli> <mex folder> [pelkomex | pelkodata | pelkodata_many | crossval_parallel]
#
# pelkodata_many: three such problems in one call, solved at once on the
# module's threads while the host waits.
# crossval_parallel: pelko_crossval (from inst/ next to this folder) with
# 'Parallel', true, its folds solving in worker processes, and SIGINT to
# Octave alone (as Octave's GUI sends it; a terminal signals the workers
# too). Back at the prompt within two seconds, and no worker process left
# within two more.
#
# Interactive, because a script run by octave-cli exits on SIGINT whatever
# the module does.
set -eu
octave=$1
modules=$(cd "$2" && pwd)
solver=${3:-pelkomex}
limit_ms=1000
settle=1
work=$(mktemp -d)
runner=
target=
cleanup() {
    exec 3>&- 2>/dev/null || true
    if [ -n "$target" ]; then
        # shellcheck disable=SC2046
        kill -KILL $(descendants_of "$target") "$target" 2>/dev/null || true
    fi
    [ -n "$runner" ] && kill -KILL "$runner" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

# The process whose parent is $1 (procps may be missing).
child_of() {
    for stat in /proc/[0-9]*/stat; do
        { read -r pid _ _ parent _ < "$stat"; } 2>/dev/null || continue
        if [ "$parent" = "$1" ]; then echo "$pid"; fi
    done
}

# Every process below $1, children first.
descendants_of() {
    for child in $(child_of "$1"); do
        descendants_of "$child"
        echo "$child"
    done
}

# 5000 points in the unit square, Gaussian kernel with gamma 30, random
# labels, C = 1e4: tens of millions of steps, far more than a minute.
cat > "$work/problem.m" <<'EOF'
rand('state', 1); randn('state', 1);
n = 5000; P = rand(2, n); y = sign(randn(n, 1)); y(y == 0) = 1;
sq = sum(P .^ 2, 1); K = exp(-30 * max(0, sq' + sq - 2 * (P' * P)));
C = 1e4;
EOF

case $solver in
pelkomex) solve="x = pelkomex(K, y, min(0, C * y), max(0, C * y), 0);" ;;
pelkodata) solve="x = pelkodata(P, 2, 30, y, min(0, C * y), max(0, C * y), 0);" ;;
pelkodata_many) solve="x = pelkodata(P, 2, {30, 20, 40}, {y, y, y}, repmat({min(0, C * y)}, 3, 1), repmat({max(0, C * y)}, 3, 1), 0, struct('threads', 3));" ;;
crossval_parallel)
    limit_ms=2000
    settle=4  # the workers start and load the data first
    toolbox=$(cd "$(dirname "$0")/../inst" && pwd)
    solve="addpath('$toolbox'); addpath('$modules'); x = pelko_crossval(P', y, 'C', C * 2 .^ (0:5), 'Gamma', 30, 'KFold', 4, 'Parallel', true);" ;;
*) echo "unknown solver $solver"; exit 2 ;;
esac

mkfifo "$work/input"
cd "$work"
timeout -s KILL 300 "$octave" -i --no-gui --norc --quiet --no-line-editing \
    < "$work/input" > "$work/out.txt" 2>&1 &
runner=$!
exec 3> "$work/input"
# printf '%s\n': dash's echo would turn the \n meant for Octave into a line break.
printf '%s\n' "addpath('$modules'); source('problem.m'); printf('solv%s\n', 'ing'); fflush(stdout);" \
    "$solve printf('finished\n');" >&3

waited=0
while ! grep -q solving "$work/out.txt" 2>/dev/null; do
    waited=$((waited + 1))
    if [ $waited -gt 1200 ]; then
        echo "Octave never reached the solve"; cat "$work/out.txt"; exit 1
    fi
    sleep 0.1
done
sleep "$settle"
target=$(child_of "$runner")  # Octave itself, under timeout
if [ "$solver" = crossval_parallel ] && [ -z "$(descendants_of "$target")" ]; then
    echo "no worker processes to interrupt"; cat "$work/out.txt"; exit 1
fi
start=$(now_ms)
kill -INT "$target"
printf '%s\n' "printf('back at the %s, x assigned: %d\n', 'prompt', exist('x')); fflush(stdout);" >&3
while ! grep -q "back at the prompt" "$work/out.txt"; do
    if [ $(( $(now_ms) - start )) -gt $limit_ms ]; then
        echo "Octave not back at its prompt $limit_ms ms after SIGINT"
        cat "$work/out.txt"
        exit 1
    fi
    sleep 0.02
done
elapsed=$(( $(now_ms) - start ))
printf 'exit\n' >&3
if grep -q finished "$work/out.txt" || ! grep -q "x assigned: 0" "$work/out.txt"; then
    echo "the solve was not interrupted:"
    cat "$work/out.txt"
    exit 1
fi
if [ "$solver" = crossval_parallel ]; then
    # The workers are Octave's descendants; none may outlive the call.
    waited=0
    while [ -n "$(descendants_of "$target")" ]; do
        waited=$((waited + 1))
        if [ $waited -gt 20 ]; then
            echo "worker processes still running 2 s after the prompt came back:"
            for pid in $(descendants_of "$target"); do
                tr '\0' ' ' < "/proc/$pid/cmdline" 2>/dev/null; echo
            done
            exit 1
        fi
        sleep 0.1
    done
fi
echo "Octave back at its prompt ${elapsed} ms after SIGINT"
