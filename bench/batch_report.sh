#!/usr/bin/env bash
# Wall time of `rtcm-inspect report` over a directory of COPIES copies of one recording
# (hard links: the same bytes, from the page cache after the first read, as copies would
# be), with each -j value given, RUNS rounds with the -j values interleaved. Prints the
# median per -j value, its ratio to the first one's median, and the largest resident set
# size of the runs (kB), which should follow -j and not COPIES.
#
#   bench/batch_report.sh RUNS COPIES FILE BIN J...
#   (make the hour-long file with build/bench/write_day_recording hour.rtcm3 3600)
#   bench/batch_report.sh 5 100 hour.rtcm3 build/release/src/inspect/rtcm-inspect 1 2
set -eu
if [ $# -lt 5 ]; then
  echo "usage: $0 RUNS COPIES FILE BIN J..." >&2
  exit 2
fi
runs=$1 copies=$2 file=$3 bin=$4
shift 4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/files"
for ((i = 0; i < copies; i++)); do
  ln "$file" "$work/files/$(printf 'copy-%04d.rtcm3' "$i")" 2>/dev/null ||
    cp "$file" "$work/files/$(printf 'copy-%04d.rtcm3' "$i")"
done
bytes=$(( $(stat -c %s "$file") * copies ))
# Once, so every run finds the file in the page cache.
cat "$file" >/dev/null
for ((r = 0; r < runs; r++)); do
  for j in "$@"; do
    /usr/bin/time -f '%e %M' -a -o "$work/times.$j" \
      "$bin" report "$work/files" -csv -rtcm-start 2024-03-16 -j "$j" >/dev/null 2>"$work/err" ||
      [ $? -eq 3 ] || { cat "$work/err" >&2; exit 1; }
  done
done
first=""
for j in "$@"; do
  sort -n "$work/times.$j" | awk -v bytes="$bytes" -v j="$j" -v first="$first" '
    { t[NR] = $1; if ($2 > rss) rss = $2 }
    END {
      med = (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2
      ratio = first == "" ? 1 : med / first
      printf "-j %s: %d runs, wall s min %.2f median %.2f max %.2f, %.0f MB/s, ratio to the first %.2f, max RSS %d kB\n",
             j, NR, t[1], med, t[NR], bytes / med / 1e6, ratio, rss
    }'
  if [ -z "$first" ]; then
    first=$(sort -n "$work/times.$j" | awk '{ t[NR] = $1 } END { print (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2 }')
  fi
done
