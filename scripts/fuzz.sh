#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan+UBSan) and runs each one on
# its committed corpus for a share of a time budget in seconds (default 180
# for all of them; give 3600 or more for a long hunt). Fails on any crash,
# sanitizer report, leak or hang. New inputs go to a scratch corpus in the
# build folder, so fuzz/corpus/ stays as committed; to fold finds back in:
#   build-fuzz/fuzz/NAME_fuzzer -merge=1 fuzz/corpus/NAME build-fuzz/corpus/NAME
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
budget=${1:-180}
dir="$root/build-fuzz"
echo "== fuzz build ==" >&2
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
      -DCMAKE_CXX_COMPILER=clang++ -DASFW_SANITIZE=ON -DASFW_FUZZ=ON -DASFW_BUILD_TESTS=OFF \
      -DASFW_BUILD_BENCH=OFF >/dev/null
cmake --build "$dir" -j "${ASFW_JOBS:-$(nproc)}"

mapfile -t names < <(find "$dir/fuzz" -maxdepth 1 -type f -name '*_fuzzer' -printf '%f\n' | sed 's/_fuzzer$//' | sort)
((${#names[@]})) || { echo "fuzz.sh: no fuzzers were built in $dir/fuzz" >&2; exit 1; }
for name in "${names[@]}"; do
  [[ -d $root/fuzz/corpus/$name ]] ||
    { echo "fuzz.sh: ${name}_fuzzer has no seed corpus: add fuzz/corpus/$name with a few inputs" >&2; exit 1; }
done
share=$((budget / ${#names[@]}))
((share >= 5)) || share=5
failed=0
for name in "${names[@]}"; do
  echo "== fuzz $name for ${share}s ==" >&2
  scratch="$dir/corpus/$name" artifacts="$dir/artifacts/$name" log="$dir/logs/$name.log"
  mkdir -p "$scratch" "$artifacts" "$(dirname "$log")"
  if "$dir/fuzz/${name}_fuzzer" -max_total_time="$share" -timeout=30 -rss_limit_mb=3072 -max_len=4096 \
       -print_final_stats=1 -artifact_prefix="$artifacts/" "$scratch" "$root/fuzz/corpus/$name" >"$log" 2>&1; then
    grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' "$log" >&2 || true
  else
    failed=1
    tail -n 60 "$log" >&2
    echo "fuzz.sh: $name failed; the input that did it is in $artifacts (full log: $log)" >&2
  fi
done
exit "$failed"
