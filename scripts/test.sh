#!/usr/bin/env bash
# Set-up, build and every test, in the optimised and in the sanitizer
# configuration.  The optimised run also runs each benchmark once.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/setup.sh"
jobs=$(nproc)
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for config in release sanitize; do
  echo "== $config"
  bash "$top/scripts/build.sh" "$config"
  (cd "$top/build/$config" && ctest --output-on-failure -j "$jobs" --timeout 1500)
done
