#!/usr/bin/env bash
# Installs a build into a scratch prefix and checks what a user gets there: both
# programs run, the example configuration is in place, the manual pages render.
#
#   tests/install/check_install.sh BUILD_DIR VERSION
set -euo pipefail
build=$1
version=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

fail() { echo "check_install: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
cd "$prefix"
out=$("$prefix/bin/rtcm-inspect" -version) || fail "rtcm-inspect -version failed"
[[ "$out" == "rtcm-inspect $version"* ]] || fail "rtcm-inspect -version printed: $out"
"$prefix/bin/rtcm-analyzer" -h 2>"$prefix/usage.txt" || fail "rtcm-analyzer -h failed"
grep -q -- "-rtcmfile" "$prefix/usage.txt" || fail "rtcm-analyzer -h printed no usage"
[ -s "$prefix/share/doc/rtcm-analyzer/examples/log.xml" ] || fail "no examples/log.xml"
for page in rtcm-analyzer rtcm-inspect; do
  file="$prefix/share/man/man1/$page.1"
  [ -s "$file" ] || fail "no manual page $page.1"
  if command -v man >/dev/null; then
    text=$(MANWIDTH=80 man -l "$file" 2>"$prefix/man.err") || fail "man -l $page.1 failed"
    [ ! -s "$prefix/man.err" ] || fail "man -l $page.1 warned: $(cat "$prefix/man.err")"
    grep -q "^NAME" <<<"$text" || fail "man -l $page.1 shows no NAME section"
    grep -q "$page - " <<<"$text" || fail "man -l $page.1 does not name $page"
  fi
done
if ! command -v man >/dev/null; then
  echo "check_install: no man on this machine: the pages were not rendered"
  exit 77
fi
echo "check_install: programs, example and manual pages in place"
