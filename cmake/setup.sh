#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing. Idempotent and
# quiet when everything is there.
set -euo pipefail

packages=(
  cmake g++ ninja-build ccache python3 clang-16 libclang-rt-16-dev llvm
  libboost-dev libboost-graph-dev libboost-date-time-dev libboost-thread-dev libboost-system-dev
  liblua5.1-0-dev lua-cjson-dev lua-filesystem-dev libcjson-dev libutfcpp-dev unicode-data
  libgtest-dev libgmock-dev libbenchmark-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
