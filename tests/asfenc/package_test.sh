#!/usr/bin/env bash
# Installs the built project into a scratch prefix, then builds and runs a
# small outside program against it twice: through pkg-config and through the
# CMake package.  package_test.sh BUILD_DIR CONSUMER_SOURCE SANITIZE(ON|OFF)
set -euo pipefail
build=$1 consumer=$2 sanitize=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

flags=()
[[ $sanitize == ON ]] && flags=(-fsanitize=address,undefined)

# The runtime contract stands beside the public header, and compiles alone.
contract=$(find "$prefix" -path '*/asfwriter/wm_runtime.h')
[[ -n $contract ]] || { echo "the runtime contract wm_runtime.h was not installed beside asf_writer.h"; exit 1; }
echo '#include <wm_runtime.h>' | c++ -std=c++20 -fsyntax-only -I"$(dirname "$contract")" -x c++ - ||
  { echo "the installed wm_runtime.h does not compile on its own"; exit 1; }

pc=$(find "$prefix" -name asfwriter.pc)
libdir=$(PKG_CONFIG_PATH=$(dirname "$pc") pkg-config --variable=libdir asfwriter)
[[ -f $libdir/libasfwriter.so ]] || { echo "pkg-config points at $libdir, which has no libasfwriter.so"; exit 1; }
# shellcheck disable=SC2046
c++ -std=c++20 "${flags[@]}" "$consumer/main.cpp" -o "$scratch/by_pkg_config" \
    $(PKG_CONFIG_PATH=$(dirname "$pc") pkg-config --cflags --libs asfwriter) -Wl,-rpath,"$libdir"
"$scratch/by_pkg_config" "$scratch/a.wmv"

cmake -S "$consumer" -B "$scratch/consumer" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
      -DCMAKE_CXX_FLAGS="${flags[*]}" >/dev/null
cmake --build "$scratch/consumer" >/dev/null
"$scratch/consumer/consumer" "$scratch/b.wmv"

for file in a b; do
  ffprobe -v error -show_entries stream=codec_name -of csv=p=0 "$scratch/$file.wmv" | grep -qx wmv3 ||
    { echo "$file.wmv holds no wmv3 stream"; exit 1; }
done
echo "installed package: pkg-config and CMake consumers wrote readable files"
