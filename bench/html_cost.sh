#!/usr/bin/env bash
# What the HTML page adds to `rtcm-inspect report`: CPU time (user + system) of whole
# processes, the plain report and the report with -html interleaved run by run, their
# medians and the ratio; and the page's size.
#
#   bench/html_cost.sh RUNS FILE REFERENCE_TIME RTCM_INSPECT
#   (make the day-long file with build/bench/write_day_recording FILE; its reference
#   time is "2024-03-16 12:00:00")
set -eu
if [ $# -ne 4 ]; then
  echo "usage: $0 RUNS FILE REFERENCE_TIME RTCM_INSPECT" >&2
  exit 2
fi
runs=$1 file=$2 ref=$3 bin=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
TIMEFORMAT='%U %S'
for ((r = 0; r < runs; r++)); do
  { time "$bin" report "$file" -rtcm-start "$ref" >/dev/null; } 2>>"$work/plain"
  { time "$bin" report "$file" -rtcm-start "$ref" -html "$work/page.html" >/dev/null; } \
    2>>"$work/html"
done
median() {
  awk '{ printf "%.3f\n", $1 + $2 }' "$1" | sort -n |
    awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
plain=$(median "$work/plain")
html=$(median "$work/html")
echo "report:       $runs runs, median CPU $plain s"
echo "report -html: $runs runs, median CPU $html s"
awk -v p="$plain" -v h="$html" 'BEGIN { printf "added: %.1f %%\n", (h - p) / p * 100 }'
echo "page: $(stat -c %s "$work/page.html") bytes"
