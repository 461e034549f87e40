#!/usr/bin/env bash
# Builds everything with g++ and with clang++ (warnings are errors in both), runs every
# test with ctest (unit, e2e and stress labels), runs the whole suite under
# AddressSanitizer and UndefinedBehaviorSanitizer, the threaded suites under
# ThreadSanitizer, and each fuzz target for a few seconds. Installs missing packages
# first. Prints the time of each stage.
set -euo pipefail
cd "$(dirname "$0")"

scripts/setup.sh
jobs=$(nproc)

run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

stage_start=$SECONDS
stage_end() { echo "== stage took $((SECONDS - stage_start)) s"; stage_start=$SECONDS; }

echo "== clang++, ThreadSanitizer: sync, tasks, plugins, logging, source, stress"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  run_suite build/tsan -DCMAKE_CXX_COMPILER=clang++ -DRTCM_SANITIZE=thread \
  -DRTCM_TEST_SUITES="sync;tasks;plugins;logging;source;stress"
stage_end
echo "== clang++, AddressSanitizer and UndefinedBehaviorSanitizer: every suite"
ASAN_OPTIONS="detect_leaks=1" LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp print_suppressions=0" \
UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1" \
  run_suite build/asan -DCMAKE_CXX_COMPILER=clang++ -DRTCM_SANITIZE=address,undefined \
  -DRTCM_TEST_SUITES=all
stage_end
echo "== clang++, libFuzzer: each target a few seconds on its seed corpus"
cmake -S . -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DRTCM_BUILD_FUZZ=ON \
  -DRTCM_BUILD_TESTS=OFF >/dev/null
cmake --build build/fuzz -j "$jobs"
fuzz/smoke.sh build/fuzz 5
stage_end
echo "== clang++"
run_suite build/clang -DCMAKE_CXX_COMPILER=clang++ -DRTCM_TEST_SUITES=all
stage_end
echo "== g++"
run_suite build/gcc -DCMAKE_CXX_COMPILER=g++ -DRTCM_TEST_SUITES=all
stage_end
