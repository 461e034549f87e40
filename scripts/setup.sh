#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those missing, and says which.
set -euo pipefail

# ccache: a build cache the scripts use when present. dpkg-dev and file: the Debian
# package build reads the programs' library dependencies with them. python3: a test
# reads rtcm-inspect's CSV with Python's csv module. chromium and python3-pil: the
# browser test renders the report's page and reads its screenshot.
packages=(cmake ninja-build g++ clang libgtest-dev libgmock-dev libbenchmark-dev
          libpugixml-dev libboost-stacktrace-dev nlohmann-json3-dev libclang-rt-14-dev
          tzdata libre2-dev pkg-config ccache dpkg-dev file libasio-dev rtklib python3
          chromium python3-pil)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing missing packages: ${missing[*]}"
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi
