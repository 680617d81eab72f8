#!/usr/bin/env bash
# Cross-builds asfwriter.dll (with its import library) and the library's tests
# for 64-bit Windows into build-windows/, and checks the DLL's exports and
# imports. Needs g++-mingw-w64-x86-64 and binutils-mingw-w64-x86-64
# (scripts/install_deps.sh installs them). JOBS=N caps the parallel jobs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir="$root/build-windows"
command -v x86_64-w64-mingw32-g++-posix >/dev/null ||
  { echo "build_windows.sh: x86_64-w64-mingw32-g++-posix is missing; run scripts/install_deps.sh" >&2; exit 1; }
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake" \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$dir" -j "${JOBS:-${ASFW_JOBS:-$(nproc)}}"
bash "$root/tests/library/windows/check_dll.sh" "$dir/bin/asfwriter.dll"
echo "built: $dir/bin/asfwriter.dll, import library $dir/src/libasfwriter.dll.a" >&2
