#!/usr/bin/env bash
# Runs each fuzz target of a fuzz build for a few seconds on its seed corpus; any crash,
# leak, sanitizer report or timeout fails the run.
#
#   fuzz/smoke.sh BUILD_DIR [SECONDS]
set -euo pipefail
build=$1
seconds=${2:-5}
dir="$build/fuzz"
# The process-lifetime executors are never freed on purpose.
export LSAN_OPTIONS="suppressions=$(cd "$(dirname "$0")/.." && pwd)/tests/lsan.supp print_suppressions=0"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for exe in "$dir"/fuzz_*; do
  name=${exe##*/fuzz_}
  mkdir -p "$scratch/$name"
  echo "fuzz smoke: $name"
  # New inputs go to the scratch folder; the seeds stay as they are.
  if ! "$exe" -max_total_time="$seconds" -timeout=10 -artifact_prefix="$scratch/" \
      "$scratch/$name" "$dir/corpus/$name" >"$scratch/$name.log" 2>&1; then
    tail -n 60 "$scratch/$name.log"
    exit 1
  fi
  grep -E '^(Done|#[0-9]+ +DONE)' "$scratch/$name.log" | tail -n 1 || true
done
