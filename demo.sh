#!/bin/sh
# Demo: installs whatever is missing (Debian, as root), makes the Octave
# package pelko from this checkout and installs it into build-demo/ (the
# user's own packages stay as they are), then runs the demo through the
# toolbox in octave-cli: the breast cancer classifier, the two moons, the
# ten-class digits and the diabetes regression, pictures in demo/output/.
set -eu
cd "$(dirname "$0")"

prefix=build-demo

# libopenblas0-pthread becomes the host BLAS (the libblas.so.3 alternative)
# in place of the reference BLAS that Debian's octave brings alone, which
# is many times slower at every matrix product Octave computes.
need=""
for pkg in g++ make libopenblas0-pthread octave octave-dev ghostscript fonts-freefont-otf; do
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

echo "== installing the package =="
tools/install_package.sh "$prefix"

echo "== running the demo =="
# A module stuck in a solve ignores SIGTERM, hence KILL.
XDG_DATA_HOME="$PWD/$prefix/data" XDG_CONFIG_HOME="$PWD/$prefix/config" \
  timeout -s KILL 900 octave-cli --norc --no-history --no-window-system \
  --eval "pkg load pelko; addpath ([pwd() '/demo']); run_demo ();"
