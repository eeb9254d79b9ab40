#!/usr/bin/env bash
# Configures and builds one configuration: release (optimised, the default)
# or sanitize (address and undefined-behaviour sanitizers).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
config=${1:-release}
case "$config" in
  release)  flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVOR_SANITIZE=OFF) ;;
  sanitize) flags=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DVOR_SANITIZE=ON) ;;
  *) echo "build: unknown configuration $config" >&2; exit 2 ;;
esac
cmake -S "$top" -B "$top/build/$config" -G Ninja "${flags[@]}" >/dev/null
ninja -C "$top/build/$config"
