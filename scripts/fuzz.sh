#!/usr/bin/env bash
# Runs every fuzz harness of the clang sanitizer build for as long as one
# asks (seconds each, default 600), all at once on the machine's cores, then
# merges the new inputs that widen coverage back into each harness's
# committed corpus.  Findings (crash-*, leak-*, timeout-*, oom-*) are left in
# build/sanitize/fuzz-findings/<harness>/ and make the script fail.
#   bash scripts/fuzz.sh [SECONDS] [HARNESS...]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-600}
shift || true
bash "$top/scripts/setup.sh"
bash "$top/scripts/build.sh" sanitize
build="$top/build/sanitize"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
jobs=$(nproc)
pids=()
names=()
while read -r name exe corpus dict; do
  [ -n "$name" ] || continue
  if [ $# -gt 0 ] && ! printf '%s\n' "$@" | grep -qx "$name"; then continue; fi
  work="$build/fuzz-long/$name"
  findings="$build/fuzz-findings/$name"
  mkdir -p "$work" "$findings"
  args=(-max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560 -print_final_stats=1
        -artifact_prefix="$findings/")
  [ "$dict" = "-" ] || args+=(-dict="$dict")
  # One process per harness, at most one per core at a time.
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do sleep 1; done
  echo "fuzz: $name for ${seconds}s"
  # Each harness runs in its own build folder, as under CTest: the paths it
  # was compiled with are relative to it.
  (cd "$(dirname "$exe")" && exec "$exe" "${args[@]}" "$work" "$corpus") > "$build/fuzz-long/$name.log" 2>&1 &
  pids+=($!)
  names+=("$name")
done < "$build/fuzzers.txt"
failed=0
for i in "${!pids[@]}"; do
  if ! wait "${pids[$i]}"; then
    echo "fuzz: ${names[$i]} found something; see $build/fuzz-findings/${names[$i]}/ and $build/fuzz-long/${names[$i]}.log"
    failed=1
  fi
  grep -E '^(#[0-9]+ *DONE|stat::number_of_executed_units|Done [0-9]+ runs)' "$build/fuzz-long/${names[$i]}.log" \
    | sed "s/^/fuzz: ${names[$i]}: /" || true
done
# New inputs go back into the corpora, reduced to those that add coverage.
while read -r name exe corpus dict; do
  [ -n "$name" ] && [ -d "$build/fuzz-long/$name" ] || continue
  (cd "$(dirname "$exe")" && exec "$exe" -merge=1 "$corpus" "$build/fuzz-long/$name") \
    > "$build/fuzz-long/$name.merge.log" 2>&1 || true
done < "$build/fuzzers.txt"
exit $failed
