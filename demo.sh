#!/bin/sh
# Demo: installs whatever is missing (Debian, as root), builds the two Octave
# modules in a release build and runs the demo in octave-cli: a Gaussian-kernel
# SVM on the bundled breast cancer table (test accuracy, support vectors, solve
# time) and a picture of a two-dimensional problem (demo/output/svm_2d.png).
set -eu
cd "$(dirname "$0")"

build=build-demo

need=""
for pkg in cmake g++ make octave octave-dev ghostscript fonts-freefont-otf; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "ok installed" || need="$need $pkg"
done
# Any gnuplot flavour will do; the one without X is enough for printing.
command -v gnuplot >/dev/null 2>&1 || need="$need gnuplot-nox"
if [ -n "$need" ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "demo.sh: missing packages:$need (run as root to install them)" >&2
    exit 1
  fi
  echo "installing:$need"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  # shellcheck disable=SC2086
  apt-get install -y -q --no-install-recommends $need
fi

echo "== building the modules =="
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DPELKO_TESTS=OFF
cmake --build "$build" -j "$(nproc)"

echo "== running the demo =="
# A module stuck in a solve ignores SIGTERM, hence KILL.
timeout -s KILL 900 octave-cli --norc --no-history --no-window-system \
  --eval "addpath([pwd() '/demo']); run_demo('$build/mex');"
