#!/usr/bin/env bash
# CPU time (user + system, from the kernel's accounting of the child) of whole
# rtcm-analyzer processes on one recording, several runs of each binary interleaved, and
# the median as MB/s (10^6 bytes). The program's 10-second wait costs no CPU time. With
# -report the binaries are rtcm-inspect and each run is `report FILE`, one after another.
#
#   bench/whole_process.sh [-report] RUNS FILE REFERENCE_TIME BIN...
#   (make the day-long file with build/bench/write_day_recording FILE; its reference
#   time is "2024-03-16 12:00:00")
set -eu
report=0
if [ "${1:-}" = -report ]; then
  report=1
  shift
fi
if [ $# -lt 4 ]; then
  echo "usage: $0 [-report] RUNS FILE REFERENCE_TIME BIN..." >&2
  exit 2
fi
runs=$1 file=$2 ref=$3
shift 3
bytes=$(stat -c %s "$file")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
TIMEFORMAT='%U %S'
for ((r = 0; r < runs; r++)); do
  b=0
  for bin in "$@"; do
    if [ $report = 1 ]; then
      { time "$bin" report "$file" -rtcm-start "$ref" >/dev/null 2>&1; } 2>>"$work/times.$b"
    else
      # Runs of one round go at once: each sleeps ten seconds at its end.
      ( { time (cd "$work" && "$bin" -rtcmfile "$file" -rtcm-start "$ref" >/dev/null 2>&1); } \
        2>>"$work/times.$b" ) &
    fi
    b=$((b + 1))
  done
  wait
done
b=0
for bin in "$@"; do
  awk '{ printf "%.3f\n", $1 + $2 }' "$work/times.$b" | sort -n >"$work/sorted.$b"
  awk -v bytes="$bytes" -v name="$bin" '
    { cpu[NR] = $1 }
    END {
      med = (NR % 2) ? cpu[(NR + 1) / 2] : (cpu[NR / 2] + cpu[NR / 2 + 1]) / 2
      printf "%s: %d runs, CPU s min %.3f median %.3f max %.3f, median %.0f MB/s\n",
             name, NR, cpu[1], med, cpu[NR], bytes / med / 1e6
    }' "$work/sorted.$b"
  b=$((b + 1))
done
