#!/usr/bin/python3
"""Rate-distortion bench: our WMV3 encoder (through asfenc) against ffmpeg's wmv2 encoder.

Makes two synthetic clips (640x480 and 1280x720, 10 s at 30 fps: textured scenes with a
camera pan and zoom, moving objects, grain and a scene cut), encodes each at four bitrates
with both encoders (one pass, one thread, no audio), decodes both with ffmpeg and prints
achieved bitrate, PSNR and SSIM against the source (ffmpeg's psnr and ssim filters),
encoding speed and the Bjontegaard rate difference. Writes an RD plot as PNG.

    bench/rd/rd_bench.py [--asfenc build/tools/asfenc/asfenc] [--quick]
"""

import argparse
import math
import os
import re
import shutil
import subprocess
import sys
import time
from dataclasses import dataclass
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
FPS = 30
# Changing the clips changes this, so that stale clips are not reused.
CLIP_VERSION = 6


@dataclass
class Clip:
    name: str
    width: int
    height: int
    seconds: float
    rates_kbps: list
    path: Path = None

    @property
    def frames(self):
        return int(round(self.seconds * FPS))


@dataclass
class Point:
    clip: str
    encoder: str
    target_kbps: int
    achieved_kbps: float
    psnr_y: float
    ssim_y: float
    fps: float


# ---------------------------------------------------------------------------------------
# Progress

def status(text, end="\n"):
    sys.stderr.write("\r\033[K" + text + end)
    sys.stderr.flush()


def run(cmd, label, log_path, progress_path=None, total_frames=None):
    """Runs cmd with its output in log_path, redrawing a progress line. Returns the child's
    CPU seconds (user + system)."""
    start = time.monotonic()
    with open(log_path, "wb") as log:
        child = subprocess.Popen(cmd, stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        while True:
            pid, code, usage = os.wait4(child.pid, os.WNOHANG)
            if pid:
                break
            elapsed = time.monotonic() - start
            done = ""
            if progress_path and total_frames and progress_path.exists():
                frames = re.findall(r"^frame=(\d+)", progress_path.read_text(errors="replace"), re.M)
                if frames:
                    done = f"  frame {frames[-1]}/{total_frames}"
            status(f"{label}{done}  {elapsed:.1f} s", end="")
            time.sleep(0.25)
    child.returncode = os.waitstatus_to_exitcode(code)
    if child.returncode != 0:
        status(f"{label}: failed (exit {child.returncode}); the end of {log_path}:")
        sys.stderr.write(Path(log_path).read_text(errors="replace")[-3000:] + "\n")
        sys.exit(1)
    status(f"{label}  {time.monotonic() - start:.1f} s")
    return usage.ru_utime + usage.ru_stime


def ffmpeg(*args):
    return ["ffmpeg", "-hide_banner", "-nostdin", "-y", *args]


# ---------------------------------------------------------------------------------------
# Synthetic clips

def canvas_graph(width, height, colours, seed, boxes=()):
    """A still, natural-looking texture: smooth colour gradients shaded in luma by value noise
    at three scales (cloud, terrain or foliage-like), with optional solid shapes."""
    gradient = f"gradients=s={width}x{height}:n={len(colours)}:seed={seed}:" + ":".join(
        f"c{i}=0x{c:06x}" for i, c in enumerate(colours)) + ",format=yuv444p[g]"
    parts = [gradient]
    octaves = [(width // 48, 0.9), (width // 16, 0.7), (width // 6, 0.45)]
    for i, (cells, opacity) in enumerate(octaves):
        cells_high = max(2, cells * height // width)
        parts.append(f"color=c=gray:s={cells}x{cells_high},noise=c0s=100:c0f=u:all_seed={seed * 10 + i},"
                     f"scale={width}x{height}:flags=bicubic,format=yuv444p[o{i}]")
    shapes = "".join(f",drawbox=x={x}:y={y}:w={w}:h={h}:color=0x{c:06x}@0.75:t=fill" for x, y, w, h, c in boxes)
    chain = "[g]"
    for i, (_, opacity) in enumerate(octaves):
        last = i + 1 == len(octaves)
        ending = shapes + ",format=yuv420p" if last else f"[b{i}]"
        parts.append(f"{chain}[o{i}]blend=all_mode=overlay:all_opacity={opacity}{ending}")
        chain = f"[b{i}]"
    return ";".join(parts)


def make_canvas(path, width, height, colours, seed, log_dir, boxes=()):
    run(ffmpeg("-f", "lavfi", "-i", canvas_graph(width, height, colours, seed, boxes), "-frames:v", "1", str(path)),
        f"  texture {path.name}", log_dir / (path.stem + ".log"))


def make_clip(clip, work):
    """Scene 1 (60%): zoom in while panning over a landscape-like texture, a shaded ball
    crossing it. Cut. Scene 2: a slow pan over another texture with solid blocks, a rotating
    textured tile and a ball moving the other way. Temporal grain over everything."""
    w, h = clip.width, clip.height
    cw, ch = 2 * w, 2 * h
    a = work / f"{clip.name}-canvas-a.png"
    b = work / f"{clip.name}-canvas-b.png"
    make_canvas(a, cw, ch, [0x2f4a1f, 0x7c9a4e, 0x5b4630, 0x9fb8d0], 7, work)
    boxes = [(int(cw * fx), int(ch * fy), int(cw * fw), int(ch * fh), c) for fx, fy, fw, fh, c in [
        (0.05, 0.45, 0.10, 0.40, 0x30343c), (0.18, 0.30, 0.08, 0.55, 0x5a4a3a), (0.33, 0.50, 0.12, 0.35, 0x2a3a4a),
        (0.52, 0.25, 0.07, 0.60, 0x6a6050), (0.66, 0.40, 0.11, 0.45, 0x383028), (0.83, 0.35, 0.09, 0.50, 0x4a5a6a)]]
    make_canvas(b, cw, ch, [0x8a5a3a, 0xd8b890, 0x4a3a5a, 0xc0c8d0, 0x705040], 3, work, boxes)

    n1 = int(clip.frames * 0.6)
    n2 = clip.frames - n1
    t2 = n2 / FPS
    # Motion is laid out for scenes of 6 s and 4 s; shorter clips cover part of the paths
    # at the same speeds.
    d1 = 6 * FPS
    d2 = 4.0
    ball = max(16, h // 5)
    tile = max(16, h // 4)
    sphere = (f"color=c={{c}}:s={ball}x{ball}:r={FPS},format=yuva420p,"
              f"geq=lum='lum(X,Y)*(1.2-0.9*hypot(X-0.35*W,Y-0.3*H)/W)':cb='cb(X,Y)':cr='cr(X,Y)':"
              f"a='255*lt(hypot(X-W/2+0.5,Y-H/2+0.5),W/2-0.5)'")
    graph = ";".join([
        f"[0:v]zoompan=z='1.6+0.8*on/{d1}':x='(iw-iw/zoom)*on/{d1}':"
        f"y='(ih-ih/zoom)*(0.45+0.25*sin(on/45))':d={n1}:s={w}x{h}:fps={FPS},setsar=1,format=yuv420p[bg1]",
        sphere.format(c="0xc05030") + "[ball1]",
        f"[bg1][ball1]overlay=x='-{ball}+(W+{ball})*t/{d1 / FPS}':y='H*0.55+H*0.25*sin(t*2.1)':shortest=1[s1]",
        f"[1:v]crop={w}:{h}:x='(iw-{w})*(0.1+0.5*t/{d2})':y='(ih-{h})*(0.5+0.15*sin(t*1.3))',setsar=1[bg2]",
        f"[2:v]crop={tile}:{tile}:{cw // 3}:{ch // 3},format=yuva420p,"
        f"rotate=a='0.9*t':c=none:ow='hypot({tile},{tile})':oh='hypot({tile},{tile})'[tile]",
        sphere.format(c="0x3060c0") + "[ball2]",
        f"[bg2][tile]overlay=x='W*0.8-W*0.5*t/{d2}':y='H*0.2+H*0.1*sin(t*3)':shortest=1[m2]",
        f"[m2][ball2]overlay=x='W*0.1+W*0.6*t/{d2}':y='H*0.75-abs(H*0.5*sin(t*2.5))':shortest=1[s2]",
        f"[s1][s2]concat=n=2:v=1:a=0,noise=c0s=4:c0f=t:all_seed=5,format=yuv420p[out]",
    ])
    progress = work / f"{clip.name}.progress"
    progress.unlink(missing_ok=True)
    run(ffmpeg("-i", str(a), "-loop", "1", "-framerate", str(FPS), "-t", f"{t2:.4f}", "-i", str(b),
               "-loop", "1", "-framerate", str(FPS), "-t", f"{t2:.4f}", "-i", str(a),
               "-filter_complex", graph, "-map", "[out]", "-frames:v", str(clip.frames), "-r", str(FPS),
               "-progress", str(progress), "-f", "yuv4mpegpipe", str(clip.path)),
        f"  compose {clip.path.name}", work / f"{clip.name}-compose.log", progress, clip.frames)


# ---------------------------------------------------------------------------------------
# Encoding and measuring

def video_kbps(path, frames):
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "packet=size",
                          "-of", "csv=p=0", str(path)], check=True, capture_output=True, text=True).stdout
    sizes = [int(s) for s in out.split() if s.strip().isdigit()]
    if len(sizes) != frames:
        status(f"warning: {path.name} holds {len(sizes)} video packets for {frames} frames")
    return 8 * sum(sizes) / (frames / FPS) / 1000


def quality(coded, clip, work, label):
    """PSNR-Y and SSIM-Y of the decoded file against the source, from ffmpeg's filters."""
    stem = coded.stem
    progress = work / f"{stem}.metrics.progress"
    progress.unlink(missing_ok=True)
    log = work / f"{stem}.metrics.log"
    psnr_stats = work / f"{stem}.psnr.txt"
    ssim_stats = work / f"{stem}.ssim.txt"
    # Both sides renumbered frame by frame: the container's timestamps differ from the source's.
    graph = (f"[0:v]settb=1/{FPS},setpts=N[d];[1:v]settb=1/{FPS},setpts=N,split[r1][r2];"
             f"[d][r1]psnr=stats_file={psnr_stats}[p];[p][r2]ssim=stats_file={ssim_stats}")
    run(ffmpeg("-flags", "+bitexact", "-i", str(coded), "-i", str(clip.path), "-lavfi", graph,
               "-progress", str(progress), "-f", "null", "-"), label, log, progress, clip.frames)
    text = log.read_text(errors="replace")
    psnr = re.findall(r"PSNR y:([\d.]+|inf)", text)
    ssim = re.findall(r"SSIM Y:([\d.]+)", text)
    compared = sum(1 for _ in open(psnr_stats))
    if not psnr or not ssim:
        sys.exit(f"no PSNR or SSIM in {log}")
    if compared != clip.frames:
        status(f"warning: {coded.name}: {compared} of {clip.frames} frames compared")
    return float(psnr[-1]), float(ssim[-1])


def encode_ours(asfenc, clip, kbps, out, log):
    return run([str(asfenc), "-i", str(clip.path), "-o", str(out), "--kbps", str(kbps), "--passes", "1",
                "--no-audio"], f"  ours  {clip.name} {kbps:>5} kbit/s: encode", log)


def encode_wmv2(clip, kbps, out, log, work):
    progress = work / f"{out.stem}.progress"
    progress.unlink(missing_ok=True)
    return run(ffmpeg("-i", str(clip.path), "-an", "-c:v", "wmv2", "-b:v", f"{kbps}k", "-threads", "1",
                      "-progress", str(progress), "-f", "asf", str(out)),
               f"  wmv2  {clip.name} {kbps:>5} kbit/s: encode", log, progress, clip.frames)


# ---------------------------------------------------------------------------------------
# Bjontegaard delta rate

def polyfit(xs, ys, degree):
    """Least-squares polynomial: coefficients c0..c_degree of c0 + c1 x + ..."""
    n = degree + 1
    a = [[sum(x ** (i + j) for x in xs) for j in range(n)] for i in range(n)]
    b = [sum(y * x ** i for x, y in zip(xs, ys)) for i in range(n)]
    for col in range(n):
        pivot = max(range(col, n), key=lambda r: abs(a[r][col]))
        a[col], a[pivot] = a[pivot], a[col]
        b[col], b[pivot] = b[pivot], b[col]
        for r in range(n):
            if r != col:
                f = a[r][col] / a[col][col]
                a[r] = [v - f * w for v, w in zip(a[r], a[col])]
                b[r] -= f * b[col]
    return [b[i] / a[i][i] for i in range(n)]


def integral(c, lo, hi):
    return sum(c[i] / (i + 1) * (hi ** (i + 1) - lo ** (i + 1)) for i in range(len(c)))


def bd_rate(reference, test):
    """Average bitrate difference of test against reference at equal PSNR-Y, in percent
    (negative: test needs fewer bits): log10(rate) fitted over PSNR by a cubic, the
    Bjontegaard way. Points an encoder could not separate (the same rate for two targets)
    count once, and fewer than four distinct points get the highest degree they allow.
    Returns (percent, reference points, test points), percent None when the PSNR ranges do
    not overlap or a curve does not rise."""
    curves = []
    for points in (reference, test):
        distinct = {}
        for p in points:
            distinct.setdefault(round(p.achieved_kbps, 3), p)
        points = sorted(distinct.values(), key=lambda p: p.achieved_kbps)
        psnr = [p.psnr_y for p in points]
        curves.append((psnr, [math.log10(p.achieved_kbps) for p in points]))
    counts = [len(c[0]) for c in curves]
    if min(counts) < 2 or any(any(b <= a for a, b in zip(c[0], c[0][1:])) for c in curves):
        return None, *counts
    lo = max(min(c[0]) for c in curves)
    hi = min(max(c[0]) for c in curves)
    if hi <= lo:
        return None, *counts
    # Centred on the common PSNR range for a well-conditioned fit.
    mid = (lo + hi) / 2
    fits = [polyfit([x - mid for x in psnr], rates, min(3, len(psnr) - 1)) for psnr, rates in curves]
    average = [integral(f, lo - mid, hi - mid) / (hi - lo) for f in fits]
    return (10 ** (average[1] - average[0]) - 1) * 100, *counts


# ---------------------------------------------------------------------------------------

def plot(points, clips, bd, path):
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        status("no plot: python3-matplotlib is not installed")
        return
    fig, axes = plt.subplots(1, len(clips), figsize=(6 * len(clips), 4.5), squeeze=False)
    for ax, clip in zip(axes[0], clips):
        for encoder, style in (("ours", "o-"), ("wmv2", "s--")):
            pts = sorted((p for p in points if p.clip == clip.name and p.encoder == encoder),
                         key=lambda p: p.achieved_kbps)
            ax.plot([p.achieved_kbps for p in pts], [p.psnr_y for p in pts], style, label=encoder)
        value = bd[clip.name][0]
        text = f"BD-rate {value:+.1f}%" if value is not None else "BD-rate n/a"
        ax.set_title(f"{clip.name} (synthetic), {text}")
        ax.set_xscale("log")
        ax.set_xlabel("achieved video bitrate (kbit/s)")
        ax.set_ylabel("PSNR-Y (dB)")
        ax.grid(True, which="both", alpha=0.3)
        ax.legend()
    fig.tight_layout()
    fig.savefig(path, dpi=100)
    status(f"RD plot: {path}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--asfenc", type=Path, default=ROOT / "build" / "tools" / "asfenc" / "asfenc",
                        help="the asfenc to measure (default: %(default)s)")
    parser.add_argument("--work", type=Path, default=ROOT / "build" / "rd_bench",
                        help="clips, encodes and logs go here (default: %(default)s)")
    parser.add_argument("--plot", type=Path, help="the PNG to write (default: WORK/rd.png)")
    parser.add_argument("--quick", action="store_true", help="4 s clips instead of 10 s, for a smoke run")
    args = parser.parse_args()
    if not args.asfenc.is_file():
        sys.exit(f"no asfenc at {args.asfenc}: build it or give --asfenc")
    for tool in ("ffmpeg", "ffprobe"):
        if shutil.which(tool) is None:
            sys.exit(f"{tool} is missing (Debian package ffmpeg)")
    work = args.work
    work.mkdir(parents=True, exist_ok=True)
    seconds = 4 if args.quick else 10
    clips = [Clip("640x480", 640, 480, seconds, [400, 800, 1600, 3200]),
             Clip("1280x720", 1280, 720, seconds, [1000, 2000, 4000, 8000])]

    status(f"Clips: synthetic (ffmpeg lavfi textures, pan, zoom, moving objects, grain, one scene cut), "
           f"{seconds} s at {FPS} fps; nothing here is camera footage.")
    for clip in clips:
        clip.path = work / f"clip-v{CLIP_VERSION}-{clip.name}-{seconds}s.y4m"
        if clip.path.exists():
            status(f"clip {clip.path.name}: reusing")
        else:
            status(f"clip {clip.path.name}: making")
            make_clip(clip, work)

    points = []
    steps = sum(len(c.rates_kbps) for c in clips) * 2
    step = 0
    for clip in clips:
        for kbps in clip.rates_kbps:
            for encoder in ("ours", "wmv2"):
                step += 1
                status(f"[{step}/{steps}] {encoder} {clip.name} at {kbps} kbit/s")
                out = work / f"{clip.name}-{seconds}s-{encoder}-{kbps}k.wmv"
                log = work / f"{out.stem}.encode.log"
                if encoder == "ours":
                    cpu = encode_ours(args.asfenc, clip, kbps, out, log)
                else:
                    cpu = encode_wmv2(clip, kbps, out, log, work)
                psnr, ssim = quality(out, clip, work, f"  {encoder}  {clip.name} {kbps:>5} kbit/s: decode, compare")
                points.append(Point(clip.name, encoder, kbps, video_kbps(out, clip.frames), psnr, ssim,
                                    clip.frames / cpu if cpu > 0 else float("inf")))

    bd = {}
    print()
    print(f"Synthetic clips, {seconds} s at {FPS} fps; one pass, one thread each, no audio.")
    print("fps: frames per CPU second of the encoding process (user + system), y4m reading and file")
    print("writing included. PSNR-Y and SSIM-Y: ffmpeg's psnr and ssim filters, decoded output against source.")
    print()
    print(f"{'clip':<9} {'encoder':<7} {'target':>8} {'achieved':>9} {'PSNR-Y':>7} {'SSIM-Y':>7} {'fps':>7}")
    print(f"{'':<9} {'':<7} {'kbit/s':>8} {'kbit/s':>9} {'dB':>7} {'':>7} {'':>7}")
    for clip in clips:
        for p in (p for p in points if p.clip == clip.name):
            print(f"{p.clip:<9} {p.encoder:<7} {p.target_kbps:>8} {p.achieved_kbps:>9.0f} {p.psnr_y:>7.2f} "
                  f"{p.ssim_y:>7.4f} {p.fps:>7.1f}")
        bd[clip.name] = bd_rate([p for p in points if p.clip == clip.name and p.encoder == "wmv2"],
                                [p for p in points if p.clip == clip.name and p.encoder == "ours"])
    print()
    for clip in clips:
        value, wmv2_points, our_points = bd[clip.name]
        text = f"{value:+.1f}%" if value is not None else "n/a (the PSNR ranges do not overlap, or a curve does not rise)"
        fit = "cubic fits" if min(wmv2_points, our_points) == 4 else f"fits over {wmv2_points} and {our_points} distinct points"
        print(f"BD-rate (PSNR-Y), ours against wmv2, {clip.name}, {fit}: {text}")
    plot(points, clips, bd, args.plot or work / "rd.png")


if __name__ == "__main__":
    main()
