#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan+UBSan) and runs them side by
# side for SECONDS (default 180) of wall time, each after replaying its
# committed corpus. ASFW_FUZZ_JOBS processes in all (default: one per
# processor) are shared among the targets; a target with two or more runs in
# libFuzzer's fork mode, and with fewer processes than targets they take
# turns in groups. Fails on any crash, sanitizer report, leak, hang or
# allocation past the target's limit. Inputs that reach new code are then
# merged into fuzz/corpus/ (ASFW_FUZZ_MERGE=0 leaves it alone, as CI does);
# ASFW_FUZZ_MINIMIZE=1 also rebuilds each corpus as a minimal set that keeps
# its coverage. A long hunt: ASFW_FUZZ_JOBS=4 scripts/fuzz.sh 3600
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
budget=${1:-180}
jobs=${ASFW_FUZZ_JOBS:-$(nproc)}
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

# The readers hold at most one frame of 4096x4096 (25 MB) and a few small
# buffers: more than this is an allocation the input size does not bound.
malloc_limit_mb() {
  case $1 in
    *_reader) echo 256 ;;
    *) echo 2048 ;;
  esac
}

# Processes per target: an even share, the rest to the slowest (the
# differential encoder fuzzer, then the writer). With fewer processes than
# targets, the targets run in groups of that many, each group for its share
# of the budget, so that the machine is never oversubscribed.
declare -A workers
for name in "${names[@]}"; do workers[$name]=$((jobs / ${#names[@]} > 0 ? jobs / ${#names[@]} : 1)); done
spare=$((jobs - ${#names[@]} * workers[${names[0]}]))
for name in vc1_differential asf_writer; do
  ((spare > 0)) && [[ -n ${workers[$name]:-} ]] && { workers[$name]=$((workers[$name] + spare)); spare=0; }
done
group=$((jobs < ${#names[@]} ? jobs : ${#names[@]}))
seconds=$((budget * group / ${#names[@]}))
((seconds >= 5)) || seconds=5

fuzz_group() {
  local name
  declare -A pids
  for name in "$@"; do
    local scratch="$dir/corpus/$name" artifacts="$dir/artifacts/$name" log="$dir/logs/$name.log"
    mkdir -p "$scratch" "$artifacts" "$(dirname "$log")"
    # Slow inputs get less of the mutation time: the encoder's cost grows with the picture
    # size, and the larger inputs would otherwise take over (the differential fuzzer ran
    # nearly twice the inputs a second with this).
    local flags=(-max_total_time="$seconds" -timeout=30 -rss_limit_mb=3072 -malloc_limit_mb="$(malloc_limit_mb "$name")"
                 -max_len=4096 -print_final_stats=1 -entropic_scale_per_exec_time=1 -artifact_prefix="$artifacts/")
    ((workers[$name] > 1)) && flags+=(-fork="${workers[$name]}" -ignore_crashes=0 -ignore_ooms=0 -ignore_timeouts=0)
    "$dir/fuzz/${name}_fuzzer" "${flags[@]}" "$scratch" "$root/fuzz/corpus/$name" >"$log" 2>&1 &
    pids[$name]=$!
  done
  for name in "$@"; do
    local log="$dir/logs/$name.log"
    if wait "${pids[$name]}"; then
      # Fork mode counts in its progress lines, a single process in its final statistics.
      local executions
      executions=$(grep -oP '^stat::number_of_executed_units:\s*\K[0-9]+' "$log" | tail -n 1 || true)
      [[ -n $executions ]] || executions=$(grep -oP '^#\K[0-9]+(?=: cov)' "$log" | tail -n 1 || true)
      printf '%-18s %8d %8d %12d\n' "$name" "${workers[$name]}" "$seconds" "${executions:-0}" >&2
    else
      failed=1
      tail -n 60 "$log" >&2
      echo "fuzz.sh: $name failed; the input that did it is in $dir/artifacts/$name (full log: $log)" >&2
    fi
  done
}

echo "== fuzz ${#names[@]} targets, $group at a time for ${seconds}s each, on $jobs processes ==" >&2
failed=0
printf '%-18s %8s %8s %12s\n' target workers seconds executions >&2
for ((first = 0; first < ${#names[@]}; first += group)); do
  fuzz_group "${names[@]:first:group}"
done
((failed == 0)) || exit 1

if [[ ${ASFW_FUZZ_MERGE:-1} != 0 ]]; then
  for name in "${names[@]}"; do
    corpus="$root/fuzz/corpus/$name" before=$(find "$root/fuzz/corpus/$name" -type f | wc -l)
    if [[ ${ASFW_FUZZ_MINIMIZE:-0} != 0 ]]; then
      minimal="$dir/minimal/$name"
      rm -rf "$minimal" && mkdir -p "$minimal"
      "$dir/fuzz/${name}_fuzzer" -set_cover_merge=1 -rss_limit_mb=3072 -max_len=4096 "$minimal" "$corpus" \
        "$dir/corpus/$name" >"$dir/logs/$name.merge.log" 2>&1
      find "$corpus" -type f -delete && cp "$minimal"/* "$corpus"/
    else
      "$dir/fuzz/${name}_fuzzer" -merge=1 -rss_limit_mb=3072 -max_len=4096 "$corpus" "$dir/corpus/$name" \
        >"$dir/logs/$name.merge.log" 2>&1
    fi
    echo "fuzz.sh: fuzz/corpus/$name: $before inputs, now $(find "$corpus" -type f | wc -l)" >&2
  done
fi
