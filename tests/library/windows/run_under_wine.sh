#!/usr/bin/env bash
# Runs a Windows test program under wine in a prefix of the build's own.
#   run_under_wine.sh scripted|system PREFIX PROGRAM [ARGS...]
# scripted: the wmvcore.dll beside the program (the scripted runtime) is loaded
# in preference to wine's own; system: wine's own runtime is used.
set -euo pipefail
runtime=$1 prefix=$2 program=$3
shift 3
case $runtime in
  scripted) overrides='wmvcore=n' ;;
  system) overrides='wmvcore=b' ;;
  *) echo "run_under_wine.sh: the runtime is 'scripted' or 'system', not '$runtime'" >&2; exit 2 ;;
esac
wine=$(command -v wine || command -v wine64 || true)
[[ -n $wine || ! -x /usr/lib/wine/wine64 ]] || wine=/usr/lib/wine/wine64
[[ -n $wine ]] || { echo "run_under_wine.sh: wine is not installed (apt-get install wine wine64)" >&2; exit 1; }
mkdir -p "$prefix"
prefix=$(cd "$prefix" && pwd)
# The ANSI code page of the tests' paths is 1252, whatever the host's locale.
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="$overrides;mscoree,mshtml=" LANG=en_US.UTF-8 LC_ALL=
exec "$wine" "$program" "$@"
