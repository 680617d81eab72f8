#!/usr/bin/env bash
# Runs every test twice: in a normal build and in an ASan+UBSan build; then
# the fuzzers for ASFW_FUZZ_SECONDS in all (default 180); then the Windows build
# and its tests under wine, skipped with a note without the cross compiler or wine. JOBS=N (or
# ASFW_JOBS) caps the parallel build and test jobs (default: one per processor).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install_deps.sh"
jobs=${JOBS:-${ASFW_JOBS:-$(nproc)}}
export ASFW_JOBS=$jobs
for variant in release asan; do
  dir="$root/build-$variant"
  flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
  [[ $variant == asan ]] && flags=(-DCMAKE_BUILD_TYPE=Debug -DASFW_SANITIZE=ON -DASFW_BUILD_BENCH=OFF)
  echo "== $variant build ==" >&2
  cmake -S "$root" -B "$dir" -G Ninja "${flags[@]}" >/dev/null
  cmake --build "$dir" -j "$jobs"
  echo "== $variant tests ==" >&2
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 900
done
"$root/scripts/fuzz.sh" "${ASFW_FUZZ_SECONDS:-180}"
"$root/scripts/test_windows.sh"
