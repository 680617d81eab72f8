#!/usr/bin/env bash
# Runs short_recording under valgrind's memcheck: any invalid access, use of
# uninitialised memory or leak (definite, indirect or possible) fails the
# test; then the reference reader must decode both files without an error.
# Usage: memcheck.sh VALGRIND SHORT_RECORDING OUTPUT_FOLDER
set -euo pipefail
valgrind=$1 program=$2 out=$3
rm -rf "$out" && mkdir -p "$out"
two_pass="$out/two_pass.wmv" quality="$out/quality.wmv"
echo "memcheck: running short_recording under valgrind (log: $out/memcheck.log)" >&2
if ! "$valgrind" --tool=memcheck --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite,indirect,possible \
       --show-leak-kinds=definite,indirect,possible --track-origins=yes --log-file="$out/memcheck.log" \
       "$program" "$two_pass" "$quality"; then
  cat "$out/memcheck.log" >&2
  echo "memcheck: short_recording failed or valgrind found errors (see above)" >&2
  exit 1
fi
grep -E 'ERROR SUMMARY|definitely lost|indirectly lost|possibly lost' "$out/memcheck.log" >&2 || true
status=0
for file in "$two_pass" "$quality"; do
  errors=$(ffmpeg -nostdin -v error -i "$file" -f null - 2>&1)
  counts=$(ffprobe -v error -count_frames -show_entries stream=codec_name,nb_read_frames -of csv=p=0 "$file")
  if [[ -n $errors || $counts != $'wmv3,8\nwmav2,'* ]]; then
    echo "memcheck: $file does not read back as 8 video frames with audio: ${counts//$'\n'/ } ${errors}" >&2
    status=1
  fi
done
exit "$status"
