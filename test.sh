#!/bin/sh
# Installs whatever is missing (Debian, as root), then builds and runs every
# test: the GoogleTest suites in a release build and again under
# AddressSanitizer + UndefinedBehaviorSanitizer, and the Octave tests of both
# modules.
set -eu
cd "$(dirname "$0")"

need=""
for pkg in cmake g++ make googletest libgtest-dev octave octave-dev; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "ok installed" || need="$need $pkg"
done
if [ -n "$need" ]; then
  echo "installing:$need"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  # shellcheck disable=SC2086
  apt-get install -y -q --no-install-recommends $need
fi

jobs=$(nproc)

echo "== release build =="
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== sanitizer build =="
cmake -S . -B build-san -DCMAKE_BUILD_TYPE=Debug -DPELKO_SANITIZE=ON -DPELKO_MEX=OFF
cmake --build build-san -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-san --output-on-failure -j "$jobs"

echo "all tests passed"
