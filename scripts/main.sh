#!/usr/bin/env bash
# The main job: set-up, the optimised build, then a document printed as an
# application prints it.  A printer of the colour model is installed into a
# settings store of the output folder (default ./vor-gfxplay-out, or the
# folder given), vor-gfxplay plays its built-in document through the
# rendering driver (libvorgfx.so, which drives libvorrast.so) with that
# printer's settings, and vor-jobview reads the job stream back and writes
# every page as PNG beside it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-./vor-gfxplay-out}
bash "$top/scripts/setup.sh"
bash "$top/scripts/build.sh" release
bin=$top/build/release/tools
printer=$bin/gfxplay/printer
mkdir -p "$out"
out=$(cd "$out" && pwd)
rm -f "$out/job.prn" "$out/store.db" "$out/store.db-wal" "$out/store.db-shm"
export VOR_STORE_DB=$out/store.db
"$bin/gfxplay/vor-addprinter" Colour "$printer" "$printer/VC5200.DDD"
if ! "$bin/gfxplay/vor-gfxplay" --driver "$printer/libvorgfx.so" --printer Colour --output "$out/job.prn" \
    2> "$out/calls.log"; then
  tail -n 5 "$out/calls.log" >&2
  exit 1
fi
echo "the driver's calls: $out/calls.log"
"$bin/jobview/vor-jobview" "$out/job.prn" "$out"
