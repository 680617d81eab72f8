#!/usr/bin/env bash
# Builds the library, the runtime and the tests with clang's ThreadSanitizer
# and runs the tests of writers on threads of their own (or the ctest name
# pattern given). Not part of scripts/test.sh: libavcodec is not instrumented,
# so this checks our code's own sharing, and one run by hand after a change
# to the runtime's state is enough.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
pattern=${1:-IndependentWriters}
dir="$root/build-tsan"
echo "== tsan build ==" >&2
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
      -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_FLAGS=-fsanitize=thread -DCMAKE_CXX_FLAGS=-fsanitize=thread \
      -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread \
      -DASFW_BUILD_BENCH=OFF >/dev/null
cmake --build "$dir" -j "${ASFW_JOBS:-$(nproc)}"
echo "== tsan tests matching '$pattern' ==" >&2
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}" \
  ctest --test-dir "$dir" -R "$pattern" --output-on-failure --timeout 900
