#!/usr/bin/env bash
# Set-up, build and every test, in the optimised and in the sanitizer
# configuration, then the threaded code's tests under the thread sanitizer.
# The optimised run also runs each benchmark once, the comparison with
# Ghostscript (scripts/bench-peers.sh) and the install test; the sanitizer
# run also runs the fuzz harnesses, which share four minutes (4-10 s each).
# The time of every phase is printed at the end, also when a phase fails.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
export VOR_PHASES=$(mktemp)
export VOR_NOTES=$(mktemp)
total_start=$(date +%s)
# VOR_JOBS, when set, also sets how many tests run at once: one more than
# the jobs, since several tests spend most of their run waiting on a
# loopback server or a time-out and would leave a core idle.
jobs=${VOR_JOBS:-$(nproc)}
# Thousands of lines of C and C++ in the tree, the measure CI's cost is
# given per.
kloc() {
  if git -C "$top" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git -C "$top" ls-files -z -- '*.cpp' '*.h' '*.c' | (cd "$top" && xargs -0 cat) | wc -l
  else
    find "$top" -path "$top/build" -prune -o -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -print0 |
      xargs -0 cat | wc -l
  fi | awk '{ printf "%.1f", $1 / 1000 }'
}
report() {
  local rc=$? total=$(( $(date +%s) - total_start )) k
  k=$(kloc)
  echo "== phase times (seconds, on $(nproc) cores, $jobs jobs)"
  awk '{ printf "  %-10s %-9s %6d\n", $1, $2, $3 }' "$VOR_PHASES"
  printf '  %-20s %6d\n' total $total
  awk -v k="$k" -v t="$total" 'BEGIN { printf "  tree: %s kLOC, %.2f s per kLOC\n", k, t / k }'
  sed 's/^/  /' "$VOR_NOTES"
  rm -f "$VOR_PHASES" "$VOR_NOTES"
  exit $rc
}
trap report EXIT
# What a test run may not touch: the machine's store, the user's own store
# and /tmp (every test has folders and stores of its own below the build's
# test-home, cmake/Vor.cmake).  A listing before each run of the tests and
# a comparison after: a file or folder that appeared or changed is reported.
user_store=${XDG_DATA_HOME:-$HOME/.local/share}/vor
outside_listing() {
  { find /var/lib/vor "$user_store" -printf '%p %s %T@\n' 2>/dev/null || true
    find /tmp -mindepth 1 -maxdepth 1 -printf '%p\n' 2>/dev/null || true; } | LC_ALL=C sort
}
check_outside() {
  local changed
  changed=$(LC_ALL=C comm -13 "$1" <(outside_listing) | head -n 20)
  rm -f "$1"
  [ -z "$changed" ] && return 0
  echo "== the tests left files outside their own folders (in /var/lib/vor, $user_store or /tmp):" >&2
  echo "$changed" | sed 's/^/  /' >&2
  return 1
}
start=$(date +%s)
bash "$top/scripts/setup.sh"
echo "setup - $(( $(date +%s) - start ))" >> "$VOR_PHASES"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$top/cmake/tsan.supp"
for config in release sanitize tsan; do
  echo "== $config"
  bash "$top/scripts/build.sh" "$config"
  start=$(date +%s)
  status=0
  # The thread sanitizer's build holds the threaded code's programs alone.
  labels=(-LE bench)
  [ "$config" != tsan ] || labels=(-L tsan)
  before=$(mktemp)
  outside_listing > "$before"
  (cd "$top/build/$config" && ctest --output-on-failure -j "$(( jobs + 1 ))" --timeout 1500 "${labels[@]}") || status=$?
  check_outside "$before" || [ $status -ne 0 ] || status=1
  echo "test $config $(( $(date +%s) - start ))" >> "$VOR_PHASES"
  [ $status -eq 0 ] || exit $status
  # The benchmarks run one at a time after the rest, with their output
  # shown, so that every run prints the figures they measure.
  if [ "$config" = release ]; then
    start=$(date +%s)
    before=$(mktemp)
    outside_listing > "$before"
    (cd "$top/build/$config" && ctest --verbose --timeout 1500 -L bench) || status=$?
    check_outside "$before" || [ $status -ne 0 ] || status=1
    echo "bench $config $(( $(date +%s) - start ))" >> "$VOR_PHASES"
    [ $status -eq 0 ] || exit $status
    # The driver against Ghostscript on the same pages, once.
    start=$(date +%s)
    bash "$top/scripts/bench-peers.sh" || status=$?
    echo "peers $config $(( $(date +%s) - start ))" >> "$VOR_PHASES"
    [ $status -eq 0 ] || exit $status
  fi
done
