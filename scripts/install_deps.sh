#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the benches need (with
# the Windows cross compiler and wine for the Windows build); does nothing when
# they are all present.
set -euo pipefail
packages=(build-essential cmake ninja-build pkg-config python3 clang libclang-rt-14-dev
          libgtest-dev libgmock-dev libbenchmark-dev
          libavcodec-dev libavutil-dev libswresample-dev libavformat-dev ffmpeg valgrind
          gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-ugly gstreamer1.0-libav
          python3-matplotlib
          g++-mingw-w64-x86-64 mingw-w64-x86-64-dev binutils-mingw-w64-x86-64 wine wine64)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}" >&2
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
