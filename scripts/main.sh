#!/usr/bin/env bash
# The main job: set-up, the optimised build, then the demonstration of what
# the libraries do today: a built-in 600-dpi A4 page printed into a job
# stream (default ./vor-printdemo-out/job.prn), read back and shown as PNGs.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/setup.sh"
bash "$top/scripts/build.sh" release
exec "$top/build/release/tools/printdemo/vor-printdemo" "$@"
