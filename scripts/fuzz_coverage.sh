#!/usr/bin/env bash
# What the committed corpora reach: builds the fuzz targets with clang's
# source coverage in build-fuzz-cov/, replays each corpus in fuzz/corpus/
# (or the folders given as NAME=DIR) and prints, per target, the line and
# function coverage of the files it drives. The annotated sources go to
# build-fuzz-cov/report/NAME/ for a look at what no input reaches.
#   scripts/fuzz_coverage.sh [vc1_differential=build-fuzz/hunt/vc1_differential ...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir="$root/build-fuzz-cov"
coverage=(-fprofile-instr-generate -fcoverage-mapping)
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
      -DCMAKE_CXX_COMPILER=clang++ -DASFW_SANITIZE=ON -DASFW_FUZZ=ON -DASFW_BUILD_TESTS=OFF \
      -DASFW_BUILD_BENCH=OFF -DCMAKE_C_FLAGS="${coverage[*]}" -DCMAKE_CXX_FLAGS="${coverage[*]}" \
      -DCMAKE_EXE_LINKER_FLAGS=-fprofile-instr-generate -DCMAKE_SHARED_LINKER_FLAGS=-fprofile-instr-generate >/dev/null
cmake --build "$dir" -j "${ASFW_JOBS:-$(nproc)}" >/dev/null

declare -A corpus
for name in $(find "$dir/fuzz" -maxdepth 1 -type f -name '*_fuzzer' -printf '%f\n' | sed 's/_fuzzer$//' | sort); do
  corpus[$name]="$root/fuzz/corpus/$name"
done
for given in "$@"; do corpus[${given%%=*}]=$(realpath "${given#*=}"); done

# The sources each target is there to exercise.
sources_of() {
  case $1 in
    vc1_differential) echo "$root/runtime/vc1" ;;
    asf_writer) echo "$root/src $root/runtime" ;;
    asf_muxer) echo "$root/runtime/asf" ;;
    y4m_reader) echo "$root/tools/asfenc/y4m_reader.cpp $root/tools/asfenc/input_file.cpp" ;;
    wav_reader) echo "$root/tools/asfenc/wav_reader.cpp $root/tools/asfenc/wav_audio_source.cpp $root/tools/asfenc/audio_converter.cpp" ;;
    raw_reader) echo "$root/tools/asfenc/raw_reader.cpp $root/tools/asfenc/options.cpp $root/tools/asfenc/sources.cpp $root/tools/asfenc/spool.cpp" ;;
  esac
}

for name in $(printf '%s\n' "${!corpus[@]}" | sort); do
  profile="$dir/profiles/$name"
  rm -rf "$profile" && mkdir -p "$profile"
  LLVM_PROFILE_FILE="$profile/%p.profraw" "$dir/fuzz/${name}_fuzzer" -runs=0 -rss_limit_mb=3072 -max_len=4096 \
    "${corpus[$name]}" >"$profile/replay.log" 2>&1
  llvm-profdata merge -sparse "$profile"/*.profraw -o "$profile/merged.profdata"
  objects=("$dir/fuzz/${name}_fuzzer")
  [[ $name == asf_writer ]] && objects+=(-object "$(find "$dir" -name 'libasfruntime.so' | head -n 1)"
                                         -object "$(find "$dir" -name 'libasfwriter.so' | head -n 1)")
  read -r -a wanted <<<"$(sources_of "$name")"
  echo "== $name ($(find "${corpus[$name]}" -type f | wc -l) inputs) ==" >&2
  llvm-cov report "${objects[@]}" -instr-profile="$profile/merged.profdata" "${wanted[@]}" | tail -n 1 |
    awk '{printf "regions %s  functions %s  lines %s\n", $4, $7, $10}' >&2
  llvm-cov show "${objects[@]}" -instr-profile="$profile/merged.profdata" -format=html \
    -output-dir="$dir/report/$name" "${wanted[@]}" >/dev/null
done
