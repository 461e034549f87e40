#!/usr/bin/env bash
# Builds everything with g++ and with clang++ (warnings are errors in both), runs every
# test with ctest, and runs the threaded suites under ThreadSanitizer. Installs missing
# packages first.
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

echo "== clang++, ThreadSanitizer: sync, tasks, plugins, logging"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  run_suite build/tsan -DCMAKE_CXX_COMPILER=clang++ -DRTCM_SANITIZE=thread \
  -DRTCM_TEST_SUITES="sync;tasks;plugins;logging"
echo "== clang++"
run_suite build/clang -DCMAKE_CXX_COMPILER=clang++
echo "== g++"
run_suite build/gcc -DCMAKE_CXX_COMPILER=g++
