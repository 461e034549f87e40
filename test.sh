#!/usr/bin/env bash
# Builds everything with g++ and with clang++ (warnings are errors in both) and runs
# every test with ctest, installing missing packages first.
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

echo "== g++"
run_suite build/gcc -DCMAKE_CXX_COMPILER=g++
echo "== clang++"
run_suite build/clang -DCMAKE_CXX_COMPILER=clang++
