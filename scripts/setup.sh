#!/usr/bin/env bash
# On a fresh Debian 12 machine: installs what is missing, builds the library,
# the runtime and asfenc, and writes demo.wmv from the built-in test pattern.
# JOBS=N limits the parallel build jobs (default: one per processor).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install_deps.sh"
cmake -S "$root" -B "$root/build-release" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$root/build-release" -j "${JOBS:-$(nproc)}"
"$root/build-release/tools/asfenc/asfenc" -o "$root/demo.wmv"
echo "demo.wmv is ready; play it with e.g. ffplay $root/demo.wmv" >&2
