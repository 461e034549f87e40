#!/usr/bin/env bash
# Builds rtcm-analyzer (installing missing packages first) and runs it with the given
# arguments; without -rtcmfile it analyses the bundled sample recording.
set -euo pipefail
cd "$(dirname "$0")"

scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DRTCM_BUILD_TESTS=OFF >/dev/null
cmake --build build/release --target rtcm-analyzer >/dev/null

args=("$@")
has_file=0
for a in "${args[@]}"; do
  case "$a" in
    -rtcmfile|--rtcmfile|-rtcmfile=*|--rtcmfile=*) has_file=1 ;;
    --) break ;;
  esac
done
if [ "$has_file" -eq 0 ]; then
  args=(-rtcmfile examples/sample.rtcm3 "${args[@]}")
fi
exec build/release/src/app/rtcm-analyzer "${args[@]}"
