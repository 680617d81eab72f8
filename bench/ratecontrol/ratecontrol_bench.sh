#!/usr/bin/env bash
# Per bitrate mode, on the changing clip (static, fast motion, a cut): target
# and achieved video bitrate, the fullest the leaky bucket got, the peak over
# 6000 ms, PSNR and SSIM against the source (ffmpeg's filters), and what two
# passes gain over one at equal size.
#   bench/ratecontrol/ratecontrol_bench.sh [BUILD_DIR] [KBPS] [WxH]
set -euo pipefail
build=${1:-build}
kbps=${2:-300}
frame_size=${3:-96x64}
tool="$build/bench/ratecontrol/rate_clip"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

read -r geometry frames < <("$tool" source "$work/source.yuv" "$frame_size")
size=${geometry%@*}
fps=${geometry#*@}
echo "clip: ${size} at ${fps} fps, ${frames} frames; target ${kbps} kbit/s, buffer 3000 ms" >&2

# Video packet times (ms) and sizes; with B pictures libavformat gives decode times only.
packets() {
  ffprobe -v error -select_streams v -show_entries packet=pts_time,dts_time,size -of csv=p=0 "$1" |
    awk -F, '{ t = $1 == "N/A" ? $2 : $1; printf "%d %d\n", t * 1000 + 0.5, $3 }'
}

# Achieved kbit/s, the fullest a bucket at the target rate gets (ms of that
# rate), peak kbit/s over 6000 ms, packets.
rates() {
  packets "$1" | awk -v fps="$fps" -v frames="$frames" -v rate="$kbps" '
    { t[NR] = $1; b[NR] = $2 * 8; total += b[NR] }
    END {
      for (i = 1; i <= NR; i++) {
        if (i > 1) { full -= (t[i] - t[i-1]) * rate; if (full < 0) full = 0 }
        full += b[i]; if (full > top) top = full
      }
      j = 1; inside = 0
      for (i = 1; i <= NR; i++) {
        while (j <= NR && t[j] < t[i] + 6000) { inside += b[j]; j++ }
        if (inside / 6000 > peak) peak = inside / 6000
        inside -= b[i]
      }
      printf "%.1f %.0f %.1f %d\n", total * fps / frames / 1000, top / rate, peak, NR
    }'
}

quality() {
  local psnr ssim
  # From the first picture: with B pictures the pictures start a frame late.
  psnr=$(ffmpeg -v info -nostats -i "$1" -f rawvideo -pix_fmt yuv420p -s "$size" -r "$fps" -i "$work/source.yuv" \
    -lavfi "[0:v]setpts=PTS-STARTPTS[coded];[coded][1:v]psnr" -f null - 2>&1 | sed -n 's/.*PSNR y:\([0-9.]*\).*average:\([0-9.inf]*\).*/\2/p')
  ssim=$(ffmpeg -v info -nostats -i "$1" -f rawvideo -pix_fmt yuv420p -s "$size" -r "$fps" -i "$work/source.yuv" \
    -lavfi "[0:v]setpts=PTS-STARTPTS[coded];[coded][1:v]ssim" -f null - 2>&1 | sed -n 's/.*SSIM Y:.* All:\([0-9.]*\).*/\1/p')
  echo "$psnr $ssim"
}

# write NAME KBPS QUALITY PASSES
write() {
  echo "writing $1" >&2
  "$tool" write "$work/$1.wmv" "$2" "$3" "$4" "$frame_size" >/dev/null
}

printf "%-22s %8s %9s %9s %12s %8s %7s %7s\n" mode target achieved frames bucket_ms@tgt peak6s PSNR SSIM
report() {  # NAME TARGET_TEXT
  read -r achieved bucket peak count < <(rates "$work/$1.wmv")
  read -r psnr ssim < <(quality "$work/$1.wmv")
  printf "%-22s %8s %9s %9s %12s %8s %7s %7s\n" "$1" "$2" "$achieved" "$count" "$bucket" "$peak" "$psnr" "$ssim"
}

write cbr_1pass "$kbps" 0 1 && report cbr_1pass "$kbps"
write cbr_2pass "$kbps" 0 2 && report cbr_2pass "$kbps"
for q in 10 30 50 70 90; do write "quality_$q" "$kbps" "$q" 1 && report "quality_$q" "-"; done
write peak_2pass "$kbps" 50 2 && report peak_2pass "$kbps (max $((kbps * 5 / 2)))"

# Two passes against one at equal size: one-pass PSNR interpolated (linear
# in log bitrate) at the two-pass file's achieved bitrate.
echo >&2
for mode in cbr peak; do
  quality_arg=0
  [[ $mode == peak ]] && quality_arg=50
  two="${mode}_2pass"
  [[ -f "$work/$two.wmv" ]] || write "$two" "$kbps" "$quality_arg" 2
  read -r two_rate _ < <(rates "$work/$two.wmv")
  read -r two_psnr _ < <(quality "$work/$two.wmv")
  points=""
  for scale in 80 90 100 110 120; do
    k=$((kbps * scale / 100))
    write "one_${mode}_$k" "$k" 0 1
    read -r r _ < <(rates "$work/one_${mode}_$k.wmv")
    read -r p _ < <(quality "$work/one_${mode}_$k.wmv")
    points="$points $r $p"
  done
  echo "$points" | awk -v rate="$two_rate" -v psnr="$two_psnr" -v name="$two" '{
    n = NF / 2
    for (i = 1; i < n; i++) {
      r0 = $(2*i-1); p0 = $(2*i); r1 = $(2*i+1); p1 = $(2*i+2)
      if (rate >= r0 && rate <= r1) {
        one = p0 + (p1 - p0) * (log(rate) - log(r0)) / (log(r1) - log(r0))
        printf "%s: %.1f kbit/s, PSNR %.2f dB; one-pass CBR at that size %.2f dB; gain %+.2f dB\n", name, rate, psnr, one, psnr - one
        found = 1
      }
    }
    if (!found) printf "%s: %.1f kbit/s outside the one-pass points%s\n", name, rate, $0
  }'
done
