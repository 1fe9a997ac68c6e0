#!/bin/sh
# Installs whatever is missing (Debian, as root), then builds and runs every
# test: the GoogleTest suites in a release build and again under
# AddressSanitizer + UndefinedBehaviorSanitizer, the Octave tests on the
# package as `pkg install` builds it (ours, then `pkg test pelko`), and a
# short run of every libFuzzer target from its corpus.
set -eu
cd "$(dirname "$0")"

# libopenblas0-pthread becomes the host BLAS (the libblas.so.3 alternative)
# in place of the reference BLAS that Debian's octave brings alone, tens of
# times slower at the tests' matrix products and at pelkodata's
# 'block_product' 'blas'; the tests are checked on it.
need=""
for pkg in cmake g++ make googletest libopenblas0-pthread libgtest-dev octave octave-dev octave-parallel libsvm-tools python3-sklearn clang libclang-rt-14-dev; do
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
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DPELKO_TESTS=ON -DPELKO_MEX=ON
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure --no-tests=error -j "$jobs" -E octave_modules

echo "== Octave tests on the installed package =="
# The tarball of this checkout, installed with pkg into a scratch prefix and
# loaded as a user loads it; every tests/*_test.m runs against it.
tools/install_package.sh build-pkg
if ! XDG_DATA_HOME="$PWD/build-pkg/data" XDG_CONFIG_HOME="$PWD/build-pkg/config" \
     timeout -s KILL 900 octave-cli --no-gui --norc --quiet \
     tests/run_octave_tests.m --installed > build-pkg/octave-tests.log 2>&1; then
  cat build-pkg/octave-tests.log
  exit 1
fi
grep -E "^(package:|>>>>>|[0-9]+ passed)" build-pkg/octave-tests.log

echo "== pkg test pelko =="
# Octave's own runner over the installed package's files: the built-in
# tests again, found as a user's `pkg test` finds them (its log,
# fntests.log, goes to the current folder).
if ! (cd build-pkg && XDG_DATA_HOME="$PWD/data" XDG_CONFIG_HOME="$PWD/config" \
      timeout -s KILL 900 octave-cli --no-gui --norc --quiet --eval 'pkg test pelko' \
      > pkg-test.log 2>&1) ||
   ! grep -Eq '^ +FAIL +0$' build-pkg/pkg-test.log ||
   grep -Eq '^ +PASS +0$' build-pkg/pkg-test.log; then
  cat build-pkg/pkg-test.log
  exit 1
fi
grep -E '^ +(PASS|FAIL) ' build-pkg/pkg-test.log

echo "== sanitizer build =="
cmake -S . -B build-san -DCMAKE_BUILD_TYPE=Debug -DPELKO_SANITIZE=ON -DPELKO_TESTS=ON -DPELKO_MEX=OFF
cmake --build build-san -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-san --output-on-failure --no-tests=error -j "$jobs"

echo "== fuzz build =="
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELKO_FUZZ=ON \
  -DPELKO_TESTS=OFF -DPELKO_MEX=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
cmake --build build-fuzz -j "$jobs"
ctest --test-dir build-fuzz --output-on-failure --no-tests=error -j "$jobs"

echo "all tests passed"
