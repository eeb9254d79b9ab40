#!/usr/bin/env bash
# Configures and builds one configuration: release (optimised, g++, the
# default) or sanitize (address and undefined-behaviour sanitizers, clang), so
# every run checks both compilers without a third build.  Warnings are errors
# here.  ccache, when installed, keeps rebuilds of unchanged files cheap.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
config=${1:-release}
case "$config" in
  release)  flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVOR_SANITIZE=OFF
                   -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++) ;;
  sanitize) flags=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DVOR_SANITIZE=ON
                   -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++) ;;
  *) echo "build: unknown configuration $config" >&2; exit 2 ;;
esac
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR="$top"
  flags+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$top" -B "$top/build/$config" -G Ninja -DVOR_WERROR=ON "${flags[@]}" >/dev/null
ninja -C "$top/build/$config"
