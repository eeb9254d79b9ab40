#!/usr/bin/env bash
# The main job: set-up, the optimised build, then the demonstration of what
# the libraries do today on their built-in default input.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/setup.sh"
bash "$top/scripts/build.sh" release
exec "$top/build/release/tools/demo/vor-demo" "$@"
