#!/usr/bin/env bash
# The test command. Installs missing packages first; warnings are errors in every build.
#
#   ./test.sh         every stage: the threaded suites under ThreadSanitizer, the whole
#                     suite under AddressSanitizer and UBSan, each fuzz target for a few
#                     seconds, the whole suite with clang++ at Release (-O3, as run.sh
#                     builds), with g++ at the default RelWithDebInfo and with g++ at
#                     Release. Prints the time of each stage.
#   ./test.sh quick   one g++ build and every unit and e2e test (no stress label), for
#                     use while developing: a few minutes.
set -euo pipefail
cd "$(dirname "$0")"

mode=${1:-full}
case "$mode" in
  full|quick) ;;
  *) echo "usage: ./test.sh [quick]" >&2; exit 2 ;;
esac

scripts/setup.sh
jobs=$(nproc)
common=(-G Ninja -DRTCM_WERROR=ON)
if command -v ccache >/dev/null; then
  # Paths below the checkout are hashed relative to it, so another clone reuses the cache.
  export CCACHE_BASEDIR="$PWD"
  common+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

# run_suite DIR CTEST_ARGS -- CMAKE_ARGS
run_suite() {
  local dir=$1; shift
  local ctest_args=()
  while [ "$1" != "--" ]; do ctest_args+=("$1"); shift; done
  shift
  cmake -S . -B "$dir" "${common[@]}" "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" "${ctest_args[@]}"
  skip_reasons "$dir"
}

# Each skipped test of the last ctest run in DIR with the reason it gave: ctest's own
# summary names them only.
skip_reasons() {
  local reasons
  reasons=$(awk '/^[0-9]+\/[0-9]+ Test: /{name = $3}
                 /: Skipped$/{if ((getline line) > 0) print "  " name ": " line}' \
              "$1/Testing/Temporary/LastTest.log" | sort -u)
  if [ -n "$reasons" ]; then
    echo "== skipped, and why:"
    echo "$reasons"
  fi
}

stage_start=$SECONDS
stage_end() { echo "== stage took $((SECONDS - stage_start)) s"; stage_start=$SECONDS; }

if [ "$mode" = quick ]; then
  echo "== g++: every unit and e2e test"
  run_suite build/gcc -L 'unit|e2e' -- -DCMAKE_CXX_COMPILER=g++ -DRTCM_TEST_SUITES=all
  stage_end
  exit 0
fi

echo "== clang++, ThreadSanitizer: sync, tasks, plugins, logging, source, stress"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  run_suite build/tsan -- -DCMAKE_CXX_COMPILER=clang++ -DRTCM_SANITIZE=thread \
  -DRTCM_TEST_SUITES="sync;tasks;plugins;logging;source;stress"
stage_end
echo "== clang++, AddressSanitizer and UndefinedBehaviorSanitizer: every suite"
ASAN_OPTIONS="detect_leaks=1" LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp print_suppressions=0" \
UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1" \
  run_suite build/asan -- -DCMAKE_CXX_COMPILER=clang++ -DRTCM_SANITIZE=address,undefined \
  -DRTCM_TEST_SUITES=all
stage_end
echo "== clang++, libFuzzer: each target a few seconds on its seed corpus"
cmake -S . -B build/fuzz "${common[@]}" -DCMAKE_CXX_COMPILER=clang++ -DRTCM_BUILD_FUZZ=ON \
  -DRTCM_BUILD_TESTS=OFF >/dev/null
cmake --build build/fuzz -j "$jobs"
fuzz/smoke.sh build/fuzz 5
stage_end
echo "== clang++, Release (-O3): every suite"
run_suite build/clang -- -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Release \
  -DRTCM_TEST_SUITES=all
stage_end
echo "== g++: every suite"
run_suite build/gcc -- -DCMAKE_CXX_COMPILER=g++ -DRTCM_TEST_SUITES=all
stage_end
echo "== g++, Release (-O3): every suite"
run_suite build/gcc-release -- -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=Release \
  -DRTCM_TEST_SUITES=all
stage_end
