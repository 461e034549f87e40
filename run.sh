#!/usr/bin/env bash
# Builds rtcm-analyzer and rtcm-inspect (installing missing packages first), then runs one
# of them:
#   ./run.sh [FILE] [options]   rtcm-analyzer on FILE; without a file, on the bundled
#                               sample with the sample's own date as -rtcm-start
#   ./run.sh inspect ARGS       rtcm-inspect with ARGS
# The build's output goes to build/release/build.log; a failed build prints its tail.
set -euo pipefail
cd "$(dirname "$0")"

# The bundled recording and the day it was made: without -rtcm-start its epochs would be
# placed in the GPS week of today.
sample=examples/sample.rtcm3
sample_start="2024-03-13 00:00:00"

build=build/release
log=$build/build.log

scripts/setup.sh run
launcher=()
if command -v ccache >/dev/null; then
  # Paths below the checkout are hashed relative to it, so another clone reuses the cache.
  export CCACHE_BASEDIR="$PWD"
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
mkdir -p "$build"
echo "run.sh: building rtcm-analyzer and rtcm-inspect (output in $log)" >&2
if ! { cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRTCM_BUILD_TESTS=OFF \
         "${launcher[@]}" &&
       cmake --build "$build" --target rtcm-analyzer rtcm-inspect; } >"$log" 2>&1; then
  tail -n 30 "$log" >&2
  echo "run.sh: the build failed; the whole output is in $log" >&2
  exit 1
fi

if [ "${1:-}" = inspect ]; then
  shift
  exec "$build/src/inspect/rtcm-inspect" "$@"
fi

args=("$@")
# A first argument that is not an option is the file: ./run.sh my.rtcm3 -rtcm-start ...
if [ ${#args[@]} -gt 0 ] && [ "${args[0]}" != "--" ] && [[ "${args[0]}" != -* ]]; then
  args=(-rtcmfile "${args[@]}")
fi
has_file=0
has_start=0
for a in "${args[@]}"; do
  case "$a" in
    -rtcmfile|--rtcmfile|-rtcmfile=*|--rtcmfile=*) has_file=1 ;;
    -rtcm-start|--rtcm-start|-rtcm-start=*|--rtcm-start=*) has_start=1 ;;
    --) break ;;
  esac
done
if [ "$has_file" -eq 0 ]; then
  if [ "$has_start" -eq 0 ]; then
    args=(-rtcm-start "$sample_start" "${args[@]}")
  fi
  args=(-rtcmfile "$sample" "${args[@]}")
fi
exec "$build/src/app/rtcm-analyzer" "${args[@]}"
