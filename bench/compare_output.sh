#!/usr/bin/env bash
# Runs two rtcm-analyzer binaries on the same recordings and compares everything they
# print, record by record; only the wall-clock stamp at the start of each record is
# left out. Each run waits ten seconds before it ends, so all runs go at once.
#
#   bench/compare_output.sh BASELINE_BIN NEW_BIN REFERENCE_TIME FILE...
set -u
if [ $# -lt 4 ]; then
  echo "usage: $0 BASELINE_BIN NEW_BIN REFERENCE_TIME FILE..." >&2
  exit 2
fi
base_bin=$(realpath "$1") new_bin=$(realpath "$2") ref=$3
shift 3
files=()
for f in "$@"; do files+=("$(realpath "$f")"); done
set -- "${files[@]}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
i=0
for f in "$@"; do
  for side in base new; do
    bin=$base_bin
    [ "$side" = new ] && bin=$new_bin
    # A working directory without log.xml: every record goes to standard output.
    mkdir -p "$work/$side.$i"
    (cd "$work/$side.$i" && "$bin" -rtcmfile "$f" -rtcm-start "$ref" >out.txt 2>err.txt) &
  done
  i=$((i + 1))
done
wait
fail=0
i=0
for f in "$@"; do
  strip() { sed -E 's/^\[[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8} [^]]*\] //' "$1"; }
  if diff <(strip "$work/base.$i/out.txt") <(strip "$work/new.$i/out.txt") >"$work/diff.$i" &&
    diff "$work/base.$i/err.txt" "$work/new.$i/err.txt" >>"$work/diff.$i"; then
    echo "same: $f ($(wc -l <"$work/new.$i/out.txt") lines)"
  else
    echo "DIFFERENT: $f"
    head -20 "$work/diff.$i"
    fail=1
  fi
  i=$((i + 1))
done
exit $fail
