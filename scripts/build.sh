#!/usr/bin/env bash
# Configures and builds one configuration: release (optimised, g++, the
# default, with every header compiled on its own), sanitize (address and
# undefined-behaviour sanitizers, clang, with the fuzz harnesses), so every
# run checks both compilers, or tsan (the thread sanitizer, clang, the
# programs of the threaded code only).  Warnings are errors here.  The optimised build carries no
# debug information (it only has to run the tests and benchmarks); lld links
# where it is installed; ccache, when installed, keeps rebuilds of unchanged
# files cheap, with its cache outside the tree and paths taken relative to
# it, so a fresh clone reuses what an earlier build compiled.
# Each target's files compile in batches (unity builds), the test programs
# with precompiled headers (GoogleTest and the common standard headers: a
# quarter off each test file's compile, with either compiler), the tests' own code at -O0 (-O1 for those
# cmake/test-programs.txt marks optimised), and the fuzz harnesses share four
# minutes under CTest, each 4 to 10 seconds.  Under the sanitizers the tests' own code goes without
# their checks; the modules under test carry them all.  Each test program is one CTest test (run it with
# --gtest_filter to pick cases).
# VOR_JOBS caps the build's parallel jobs.  With VOR_PHASES naming a file,
# the configure and build times are appended to it; with VOR_NOTES, how many
# compiles came from the cache.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
config=${1:-release}
case "$config" in
  release)  flags=(-DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG"
                   "-DCMAKE_C_FLAGS_RELEASE=-O2 -DNDEBUG" -DVOR_SANITIZE=OFF -DVOR_TEST_FLAGS=-O0
                   -DVOR_TEST_OPTIMISED_FLAGS=-O1
                   -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ -DVOR_PCH=ON -DVOR_HEADER_CHECK=ON) ;;
  # Line tables are all a sanitizer's report needs, at a fraction of the
  # cost of full debug information.
  sanitize) flags=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-gline-tables-only -O1"
                   -DCMAKE_C_FLAGS_DEBUG="-gline-tables-only -O1" -DVOR_SANITIZE=ON -DVOR_FUZZ_SECONDS=10
                   -DVOR_FUZZ_BUDGET=240 -DVOR_FUZZ_MIN_SECONDS=4
                   -DVOR_TEST_FLAGS=-O0 -DVOR_TEST_OPTIMISED_FLAGS=
                   -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVOR_PCH=ON) ;;
  # The thread sanitizer (clang) on the programs of cmake/tsan-tests.txt
  # alone, the code that starts threads.
  tsan)     flags=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-gline-tables-only -O1"
                   -DCMAKE_C_FLAGS_DEBUG="-gline-tables-only -O1" -DVOR_SANITIZE=OFF -DVOR_TSAN=ON
                   -DVOR_TEST_FLAGS=-O0 -DVOR_TEST_OPTIMISED_FLAGS=
                   -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVOR_PCH=ON) ;;
  *) echo "build: unknown configuration $config" >&2; exit 2 ;;
esac
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR="$top"
  export CCACHE_NOHASHDIR=1
  # A precompiled header is only served from the cache with these: its
  # compiles otherwise count as too new to trust, or as depending on the
  # time of day.
  export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
  # A compile the cache misses is not preprocessed a second time to look
  # again: the headers it read come from the compiler's own dependency
  # file.  Preprocessing costs a third of a header's lone compile, and a
  # test file's whole precompiled header in text.
  export CCACHE_DEPEND=1
  flags+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
# Both archivers write an archive's symbol index as they make it; the
# separate ranlib pass CMake adds after them only writes it again, which
# cost as long as making the archive.
flags+=(-DCMAKE_C_ARCHIVE_FINISH= -DCMAKE_CXX_ARCHIVE_FINISH=)
if command -v ld.lld >/dev/null; then
  flags+=(-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld
          -DCMAKE_MODULE_LINKER_FLAGS=-fuse-ld=lld)
fi
record() { [ -z "${VOR_PHASES:-}" ] || echo "$1 $config $2" >> "$VOR_PHASES"; }
# The compiles this build took from the cache, from ccache's counters.
cache_counts() {
  command -v ccache >/dev/null || return 0
  ccache --print-stats 2>/dev/null | awk '
    $1 == "direct_cache_hit" || $1 == "preprocessed_cache_hit" { hit += $2 }
    $1 == "cache_miss" { miss += $2 }
    END { print hit + 0, miss + 0 }'
}
start=$(date +%s)
cmake -S "$top" -B "$top/build/$config" -G Ninja -DVOR_WERROR=ON -DVOR_UNITY=ON -DVOR_TEST_PROGRAMS=ON "${flags[@]}" >/dev/null
record configure $(( $(date +%s) - start ))
before=$(cache_counts)
start=$(date +%s)
targets=()
[ "$config" != tsan ] || mapfile -t targets < "$top/build/$config/tsan-targets.txt"
ninja -C "$top/build/$config" ${VOR_JOBS:+-j "$VOR_JOBS"} "${targets[@]}"
record build $(( $(date +%s) - start ))
after=$(cache_counts)
if [ -n "${VOR_NOTES:-}" ] && [ -n "$after" ]; then
  read -r hit0 miss0 <<< "$before"
  read -r hit1 miss1 <<< "$after"
  echo "ccache $config: $(( hit1 - hit0 )) compiles from the cache, $(( miss1 - miss0 )) compiled" >> "$VOR_NOTES"
fi
