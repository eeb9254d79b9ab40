#!/usr/bin/env bash
# Set-up, build and every test, in the optimised and in the sanitizer
# configuration.  The optimised run also runs each benchmark once; the
# sanitizer run also runs each fuzz harness for a bounded time.  The time of
# every phase is printed at the end, also when a phase fails.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
export VOR_PHASES=$(mktemp)
total_start=$(date +%s)
report() {
  local rc=$?
  echo "== phase times (seconds, on $(nproc) cores)"
  awk '{ printf "  %-10s %-9s %6d\n", $1, $2, $3 }' "$VOR_PHASES"
  printf '  %-20s %6d\n' total $(( $(date +%s) - total_start ))
  rm -f "$VOR_PHASES"
  exit $rc
}
trap report EXIT
start=$(date +%s)
bash "$top/scripts/setup.sh"
echo "setup - $(( $(date +%s) - start ))" >> "$VOR_PHASES"
jobs=$(nproc)
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for config in release sanitize; do
  echo "== $config"
  bash "$top/scripts/build.sh" "$config"
  start=$(date +%s)
  status=0
  # The benchmarks run one at a time after the rest, with their output
  # shown, so that every run prints the figures they measure.
  (cd "$top/build/$config" && ctest --output-on-failure -j "$jobs" --timeout 1500 -LE bench &&
     if [ "$config" = release ]; then ctest --verbose --timeout 1500 -L bench; fi) || status=$?
  echo "test $config $(( $(date +%s) - start ))" >> "$VOR_PHASES"
  [ $status -eq 0 ] || exit $status
done
