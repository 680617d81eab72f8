#!/usr/bin/env bash
# Builds asfwriter.dll and the library's tests for Windows (scripts/build_windows.sh)
# and runs them under wine: against the scripted runtime, and a smoke test
# against wine's own runtime. Says so and succeeds when the cross compiler or
# wine is missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null; then
  echo "== windows: skipped, no cross compiler (apt-get install g++-mingw-w64-x86-64) ==" >&2
  exit 0
fi
echo "== windows build ==" >&2
"$root/scripts/build_windows.sh"
if ! command -v wine >/dev/null && ! command -v wine64 >/dev/null && [[ ! -x /usr/lib/wine/wine64 ]]; then
  echo "== windows tests: skipped, no wine (apt-get install wine wine64) ==" >&2
  exit 0
fi
echo "== windows tests under wine ==" >&2
ctest --test-dir "$root/build-windows" --output-on-failure --timeout 300
