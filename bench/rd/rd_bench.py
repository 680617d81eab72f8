#!/usr/bin/python3
"""Rate-distortion and speed bench: our WMV3 encoder (through asfenc) against ffmpeg's wmv2,
libxvid and libx264 (baseline, preset medium) encoders.

Encodes natural clips (from ../shared/clips/fetch.sh beside the repository, ASFW_CLIPS or
--clips DIR) or two synthetic ones (--synthetic) at a few bitrates with every encoder (one
pass, no audio, keys at most every 4 s), ours at each chosen effort and thread count. Decodes
everything with ffmpeg and prints markdown tables: achieved bitrate, PSNR-Y, SSIM-Y, frames per
CPU second and per wall-clock second; BD-rates of ours against each peer; and a thread-scaling
table of ours at the default effort.

    bench/rd/rd_bench.py [--asfenc build/tools/asfenc/asfenc] [--clips film528,screen720]
                         [--frames 120] [--efforts 0,2] [--threads 1,8] [--quick]
"""

import argparse
import hashlib
import math
import os
import platform
import re
import shutil
import subprocess
import sys
import threading
import time
from dataclasses import dataclass, field
from fractions import Fraction
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
# Ours keys at most every 4 s; the peers are held to the same.
KEY_SECONDS = 4
SYNTHETIC_FPS = 30
# Changing the synthetic clips changes this, so that stale clips are not reused.
CLIP_VERSION = 6

# Bitrates per clip, where the peers still spread out: over the first seconds of these clips
# wmv2 and xvid reach their finest quantiser near 1500 kbit/s at 576p and 1000 kbit/s on the
# screen recording, so higher targets add no points to their curves.
NATURAL = {
    "film528": [250, 500, 1000, 2000],
    "ball576": [250, 500, 1000, 2000],
    "street576": [125, 250, 500, 1000],
    "screen720": [250, 500, 1000, 2000],
    "phone1080": [1000, 2000, 4000, 8000],
}
SYNTHETIC = {
    "synthetic480": (640, 480, [400, 800, 1600, 3200]),
    "synthetic720": (1280, 720, [1000, 2000, 4000, 8000]),
}
# The thread-scaling table: one middle bitrate per clip.
SCALING_KBPS = {"screen720": 1000, "phone1080": 4000, "synthetic720": 4000}
PEERS = ("wmv2", "xvid", "x264", "x264psnr")
# ffmpeg encoder each peer needs.
PEER_ENCODERS = {"wmv2": "wmv2", "xvid": "libxvid", "x264": "libx264", "x264psnr": "libx264"}


@dataclass
class Clip:
    name: str
    width: int
    height: int
    fps: Fraction
    available: int
    rates_kbps: list
    path: Path
    synthetic: bool = False
    frames: int = 0  # the frames encoded: the first ones, up to --frames

    @property
    def seconds(self):
        return self.frames / self.fps


@dataclass
class Encoder:
    kind: str          # ours or a peer name
    effort: str = ""   # ours: "0".."4" or "default" (ASFW_EFFORT unset)
    threads: int = 1

    @property
    def label(self):
        if self.kind != "ours":
            return self.kind
        return f"ours e{self.effort} t{self.threads}" if self.effort != "default" else f"ours default t{self.threads}"


@dataclass
class Point:
    clip: str
    encoder: str
    target_kbps: int
    achieved_kbps: float
    psnr_y: float
    ssim_y: float
    cpu_fps: float
    wall_fps: float
    digest: str
    packets: int
    same_as: str = ""


# ---------------------------------------------------------------------------------------
# Progress and running

def status(text, end="\n"):
    sys.stderr.write("\r\033[K" + text + end)
    sys.stderr.flush()


def progress_frames(path):
    if path and path.exists():
        frames = re.findall(r"^frame=(\d+)", path.read_text(errors="replace"), re.M)
        if frames:
            return int(frames[-1])
    return None


def run(cmd, label, log_path, progress_path=None, total_frames=None, env=None, cpus=None):
    """Runs cmd with its output in log_path (pinned to cpus when given), redrawing a progress
    line. Returns (CPU seconds of the child: user + system, wall seconds)."""
    done = threading.Event()
    start = time.monotonic()

    def draw():
        while not done.wait(0.25):
            frames = progress_frames(progress_path)
            shown = f"  frame {frames}/{total_frames}" if frames is not None and total_frames else ""
            status(f"{label}{shown}  {time.monotonic() - start:.1f} s", end="")

    pin = (lambda: os.sched_setaffinity(0, cpus)) if cpus else None
    with open(log_path, "wb") as log:
        drawer = threading.Thread(target=draw, daemon=True)
        start = time.monotonic()
        child = subprocess.Popen(cmd, stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                 env=env, preexec_fn=pin)
        drawer.start()
        # A blocking wait, so the wall time ends when the child does.
        _, code, usage = os.wait4(child.pid, 0)
        wall = time.monotonic() - start
        child.returncode = os.waitstatus_to_exitcode(code)
        done.set()
        drawer.join()
    if child.returncode != 0:
        status(f"{label}: failed (exit {child.returncode}); the end of {log_path}:")
        sys.stderr.write(Path(log_path).read_text(errors="replace")[-3000:] + "\n")
        sys.exit(f"rerun the command above by hand to see the fault: {' '.join(map(str, cmd))}")
    status(f"{label}  {wall:.1f} s")
    return usage.ru_utime + usage.ru_stime, wall


def ffmpeg(*args):
    return ["ffmpeg", "-hide_banner", "-nostdin", "-y", *args]


def parse_list(text, what):
    return [item.strip() for item in text.split(",") if item.strip()] if text else []


def parse_cpus(text):
    cpus = []
    for part in parse_list(text, "cpus"):
        lo, _, hi = part.partition("-")
        cpus.extend(range(int(lo), int(hi or lo) + 1))
    return cpus


# ---------------------------------------------------------------------------------------
# Natural clips

def y4m_info(path):
    """(width, height, frame rate, frame count) of a y4m file without frame parameters."""
    with open(path, "rb") as f:
        header = f.readline()
    if not header.startswith(b"YUV4MPEG2 "):
        sys.exit(f"{path} is not a y4m file")
    fields = {t[:1]: t[1:] for t in header.decode("ascii", "replace").split()[1:]}
    width, height = int(fields["W"]), int(fields["H"])
    num, _, den = fields.get("F", "30:1").partition(":")
    colour = fields.get("C", "420")
    if not colour.startswith("420"):
        sys.exit(f"{path}: chroma {colour}; the bench takes 4:2:0 only")
    frame_bytes = len(b"FRAME\n") + width * height + 2 * ((width + 1) // 2) * ((height + 1) // 2)
    frames = (path.stat().st_size - len(header)) // frame_bytes
    return width, height, Fraction(int(num), int(den)), frames


def fetch_script_candidates():
    yield ROOT.parent / "shared" / "clips" / "fetch.sh"
    # A git worktree sits elsewhere; the main checkout is beside shared/.
    try:
        common = subprocess.run(["git", "-C", str(ROOT), "rev-parse", "--path-format=absolute", "--git-common-dir"],
                                capture_output=True, text=True, check=True).stdout.strip()
        yield Path(common).parent.parent / "shared" / "clips" / "fetch.sh"
    except (OSError, subprocess.CalledProcessError):
        pass


def natural_clip_dir(given, names):
    folder = given or (Path(os.environ["ASFW_CLIPS"]) if os.environ.get("ASFW_CLIPS") else None)
    if folder and all((folder / f"{n}.y4m").is_file() for n in names):
        return folder
    for script in fetch_script_candidates():
        if script.is_file():
            status(f"natural clips: {script} {folder or ''} (downloads and converts them on first use)")
            result = subprocess.run(["bash", str(script), *([str(folder)] if folder else [])],
                                    stdout=subprocess.PIPE, text=True)
            if result.returncode != 0:
                sys.exit(f"{script} failed (exit {result.returncode}); run it by hand to see why")
            return Path(result.stdout.strip().splitlines()[-1])
    sys.exit("no natural clips: give --clips DIR or ASFW_CLIPS=DIR (a folder with film528.y4m etc.), "
             "or keep the repository beside shared/clips/fetch.sh")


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


def make_synthetic(name, w, h, frames, path, work):
    """Scene 1 (60%): zoom in while panning over a landscape-like texture, a shaded ball
    crossing it. Cut. Scene 2: a slow pan over another texture with solid blocks, a rotating
    textured tile and a ball moving the other way. Temporal grain over everything."""
    fps = SYNTHETIC_FPS
    cw, ch = 2 * w, 2 * h
    a = work / f"{name}-canvas-a.png"
    b = work / f"{name}-canvas-b.png"
    make_canvas(a, cw, ch, [0x2f4a1f, 0x7c9a4e, 0x5b4630, 0x9fb8d0], 7, work)
    boxes = [(int(cw * fx), int(ch * fy), int(cw * fw), int(ch * fh), c) for fx, fy, fw, fh, c in [
        (0.05, 0.45, 0.10, 0.40, 0x30343c), (0.18, 0.30, 0.08, 0.55, 0x5a4a3a), (0.33, 0.50, 0.12, 0.35, 0x2a3a4a),
        (0.52, 0.25, 0.07, 0.60, 0x6a6050), (0.66, 0.40, 0.11, 0.45, 0x383028), (0.83, 0.35, 0.09, 0.50, 0x4a5a6a)]]
    make_canvas(b, cw, ch, [0x8a5a3a, 0xd8b890, 0x4a3a5a, 0xc0c8d0, 0x705040], 3, work, boxes)

    n1 = int(frames * 0.6)
    n2 = frames - n1
    t2 = n2 / fps
    # Motion is laid out for scenes of 6 s and 4 s; shorter clips cover part of the paths
    # at the same speeds.
    d1 = 6 * fps
    d2 = 4.0
    ball = max(16, h // 5)
    tile = max(16, h // 4)
    sphere = (f"color=c={{c}}:s={ball}x{ball}:r={fps},format=yuva420p,"
              f"geq=lum='lum(X,Y)*(1.2-0.9*hypot(X-0.35*W,Y-0.3*H)/W)':cb='cb(X,Y)':cr='cr(X,Y)':"
              f"a='255*lt(hypot(X-W/2+0.5,Y-H/2+0.5),W/2-0.5)'")
    graph = ";".join([
        f"[0:v]zoompan=z='1.6+0.8*on/{d1}':x='(iw-iw/zoom)*on/{d1}':"
        f"y='(ih-ih/zoom)*(0.45+0.25*sin(on/45))':d={n1}:s={w}x{h}:fps={fps},setsar=1,format=yuv420p[bg1]",
        sphere.format(c="0xc05030") + "[ball1]",
        f"[bg1][ball1]overlay=x='-{ball}+(W+{ball})*t/{d1 / fps}':y='H*0.55+H*0.25*sin(t*2.1)':shortest=1[s1]",
        f"[1:v]crop={w}:{h}:x='(iw-{w})*(0.1+0.5*t/{d2})':y='(ih-{h})*(0.5+0.15*sin(t*1.3))',setsar=1[bg2]",
        f"[2:v]crop={tile}:{tile}:{cw // 3}:{ch // 3},format=yuva420p,"
        f"rotate=a='0.9*t':c=none:ow='hypot({tile},{tile})':oh='hypot({tile},{tile})'[tile]",
        sphere.format(c="0x3060c0") + "[ball2]",
        f"[bg2][tile]overlay=x='W*0.8-W*0.5*t/{d2}':y='H*0.2+H*0.1*sin(t*3)':shortest=1[m2]",
        f"[m2][ball2]overlay=x='W*0.1+W*0.6*t/{d2}':y='H*0.75-abs(H*0.5*sin(t*2.5))':shortest=1[s2]",
        f"[s1][s2]concat=n=2:v=1:a=0,noise=c0s=4:c0f=t:all_seed=5,format=yuv420p[out]",
    ])
    progress = work / f"{name}.progress"
    progress.unlink(missing_ok=True)
    run(ffmpeg("-i", str(a), "-loop", "1", "-framerate", str(fps), "-t", f"{t2:.4f}", "-i", str(b),
               "-loop", "1", "-framerate", str(fps), "-t", f"{t2:.4f}", "-i", str(a),
               "-filter_complex", graph, "-map", "[out]", "-frames:v", str(frames), "-r", str(fps),
               "-progress", str(progress), "-f", "yuv4mpegpipe", str(path)),
        f"  compose {path.name}", work / f"{name}-compose.log", progress, frames)


# ---------------------------------------------------------------------------------------
# Encoding and measuring

def video_packets(path):
    """The sizes of the video packets and a digest over their payloads (the container's header
    carries a creation time and file id, so the file's own bytes differ run to run)."""
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_data_hash", "sha256",
                          "-show_entries", "packet=size,data_hash", "-of", "csv=p=0", str(path)],
                         check=True, capture_output=True, text=True).stdout
    rows = [line.split(",") for line in out.split() if "," in line]
    return [int(size) for size, _ in rows], hashlib.sha256("".join(h for _, h in rows).encode()).hexdigest()


def quality(coded, clip, packets, work, label):
    """PSNR-Y and SSIM-Y of the decoded file against the first clip.frames source frames."""
    stem = coded.stem
    progress = work / f"{stem}.metrics.progress"
    progress.unlink(missing_ok=True)
    log = work / f"{stem}.metrics.log"
    psnr_stats = work / f"{stem}.psnr.txt"
    ssim_stats = work / f"{stem}.ssim.txt"
    rate = f"{clip.fps.numerator}/{clip.fps.denominator}"
    # Both sides renumbered frame by frame: the containers' timestamps differ from the source's.
    # A file with pictures left out is brought back to the frame rate first, repeating the
    # picture before each gap, as a player shows it.
    decoded = f"fps={rate}:round=near," if packets < clip.frames else ""
    graph = (f"[0:v]{decoded}trim=end_frame={clip.frames},settb={clip.fps.denominator}/{clip.fps.numerator},setpts=N[d];"
             f"[1:v]trim=end_frame={clip.frames},settb={clip.fps.denominator}/{clip.fps.numerator},setpts=N,split[r1][r2];"
             f"[d][r1]psnr=stats_file={psnr_stats}[p];[p][r2]ssim=stats_file={ssim_stats}")
    run(ffmpeg("-flags", "+bitexact", "-i", str(coded), "-i", str(clip.path), "-lavfi", graph,
               "-progress", str(progress), "-f", "null", "-"), label, log, progress, clip.frames)
    text = log.read_text(errors="replace")
    psnr = re.findall(r"PSNR y:([\d.]+|inf)", text)
    ssim = re.findall(r"SSIM Y:([\d.]+)", text)
    if not psnr or not ssim:
        sys.exit(f"no PSNR or SSIM in {log}")
    compared = sum(1 for _ in open(psnr_stats))
    if compared != clip.frames:
        status(f"warning: {coded.name}: {compared} of {clip.frames} frames compared")
    return float(psnr[-1]), float(ssim[-1])


class Runner:
    def __init__(self, args, cpus, asfenc_help):
        self.args = args
        self.cpus = cpus
        self.effort_flag = "--effort" in asfenc_help
        self.threads_flag = "--threads" in asfenc_help
        self.simd_flag = "--simd" in asfenc_help

    def cpus_for(self, threads):
        return set(self.cpus[:max(1, threads)])

    def command(self, enc, clip, kbps, out, progress):
        frames = ["-frames:v", str(clip.frames)]
        gop = ["-g", str(max(1, math.floor(KEY_SECONDS * clip.fps)))]
        rate = ["-b:v", f"{kbps}k"]
        if enc.kind in ("ours", "before"):
            asfenc = self.args.asfenc if enc.kind == "ours" else self.args.before
            cmd = [str(asfenc), "-i", str(clip.path), "-o", str(out), "--kbps", str(kbps), "--passes", "1",
                   "--no-audio", "--frames", str(clip.frames)]
            if self.effort_flag and enc.effort != "default":
                cmd += ["--effort", enc.effort]
            if self.threads_flag:
                cmd += ["--threads", str(enc.threads)]
            if self.simd_flag and self.args.simd:
                cmd += ["--simd", self.args.simd]
            return cmd
        head = ffmpeg("-i", str(clip.path), *frames, "-an")
        tail = ["-progress", str(progress), str(out)]
        if enc.kind == "wmv2":
            return head + ["-c:v", "wmv2", *rate, *gop, "-threads", "1", "-f", "asf"] + tail
        if enc.kind == "xvid":
            return head + ["-c:v", "libxvid", *rate, *gop, "-threads", "1", "-f", "matroska"] + tail
        if enc.kind in ("x264", "x264psnr"):
            # -tune psnr turns x264's psycho-visual tools off: the fair peer for PSNR figures.
            tune = ["-tune", "psnr"] if enc.kind == "x264psnr" else []
            return head + ["-c:v", "libx264", "-profile:v", "baseline", "-preset", "medium", *tune,
                           "-x264-params", f"threads={enc.threads}", *rate, *gop, "-threads", str(enc.threads),
                           "-f", "matroska"] + tail
        raise ValueError(enc.kind)

    def env(self, enc):
        env = dict(os.environ)
        for name in ("ASFW_EFFORT", "ASFW_THREADS", "ASFW_SIMD"):
            env.pop(name, None)
        if enc.kind in ("ours", "before"):
            if enc.effort != "default":
                env["ASFW_EFFORT"] = enc.effort
            env["ASFW_THREADS"] = str(enc.threads)
            if self.args.simd:
                env["ASFW_SIMD"] = self.args.simd
        return env

    def encode(self, enc, clip, kbps, tag, label):
        """Encodes --runs times; returns (file, best CPU fps, best wall fps): other processes
        only ever slow a run down."""
        work = self.args.work
        ext = ".wmv" if enc.kind in ("ours", "before", "wmv2") else ".mkv"
        stem = f"{clip.name}-{clip.frames}f-{tag}-{kbps}k"
        out = work / (stem + ext)
        progress = work / f"{stem}.progress"
        cpu_fps, wall_fps = [], []
        for attempt in range(self.args.runs):
            progress.unlink(missing_ok=True)
            again = f" (run {attempt + 1}/{self.args.runs})" if self.args.runs > 1 else ""
            cpu, wall = run(self.command(enc, clip, kbps, out, progress), label + again, work / f"{stem}.encode.log",
                            progress if enc.kind not in ("ours", "before") else None, clip.frames, self.env(enc),
                            self.cpus_for(enc.threads))
            cpu_fps.append(clip.frames / cpu if cpu > 0 else float("inf"))
            wall_fps.append(clip.frames / wall)
        return out, max(cpu_fps), max(wall_fps)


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


def ssim_db(p):
    """SSIM-Y as decibels of its distance from 1, where equal steps mean alike gains."""
    return -10 * math.log10(max(1e-12, 1 - p.ssim_y))


def bd_rate(reference, test, metric=lambda p: p.psnr_y):
    """Average bitrate difference of test against reference at equal PSNR-Y (or `metric`), in percent
    (negative: test needs fewer bits): log10(rate) fitted over PSNR by a cubic, the
    Bjontegaard way. A point that gains nothing over a cheaper one (an encoder at its finest
    quantiser spending more bits for the same PSNR, or the same rate for two targets) is
    left out, and fewer than four points get the highest degree they allow. Returns
    (percent, reference points, test points), percent None when fewer than two points are
    left or the PSNR ranges do not overlap."""
    curves = []
    for points in (reference, test):
        kept = []
        for p in sorted(points, key=lambda p: (p.achieved_kbps, -metric(p))):
            if not kept or metric(p) > metric(kept[-1]) and p.achieved_kbps > kept[-1].achieved_kbps:
                kept.append(p)
        curves.append(([metric(p) for p in kept], [math.log10(p.achieved_kbps) for p in kept]))
    counts = [len(c[0]) for c in curves]
    if min(counts) < 2:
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
# Output

def plot(points, clips, labels, path):
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        status("no plot: python3-matplotlib is not installed")
        return
    fig, axes = plt.subplots(1, len(clips), figsize=(6 * len(clips), 4.5), squeeze=False)
    for ax, clip in zip(axes[0], clips):
        for label in labels:
            pts = sorted((p for p in points if p.clip == clip.name and p.encoder == label),
                         key=lambda p: p.achieved_kbps)
            ax.plot([p.achieved_kbps for p in pts], [p.psnr_y for p in pts],
                    "o-" if label.startswith("ours") else "s--", label=label)
        ax.set_title(f"{clip.name}{' (synthetic)' if clip.synthetic else ''}, {clip.frames} frames")
        ax.set_xscale("log")
        ax.set_xlabel("achieved video bitrate (kbit/s)")
        ax.set_ylabel("PSNR-Y (dB)")
        ax.grid(True, which="both", alpha=0.3)
        ax.legend()
    fig.tight_layout()
    fig.savefig(path, dpi=100)
    status(f"RD plot: {path}")


def geomean(values):
    values = [v for v in values if v > 0 and math.isfinite(v)]
    return math.exp(sum(map(math.log, values)) / len(values)) if values else float("nan")


def percent(value):
    return f"{value:+.1f} %" if value is not None else "n/a"


def describe_setup(args, runner, cpus, clips):
    git = subprocess.run(["git", "-C", str(ROOT), "describe", "--always", "--dirty"], capture_output=True,
                         text=True).stdout.strip() or "unknown"
    version = " ".join(subprocess.run(["ffmpeg", "-version"], capture_output=True, text=True).stdout.split()[:3])
    model = next((line.split(":", 1)[1].strip() for line in open("/proc/cpuinfo") if line.startswith("model name")),
                 platform.processor() or "unknown")
    lines = [
        f"- Commit {git}; asfenc {args.asfenc}; {version}.",
        f"- Machine: {model}, {os.cpu_count()} processors, load average {args.load_at_start:.1f} at the start and {os.getloadavg()[0]:.1f} at the end; "
        f"encoders pinned to processors {','.join(map(str, cpus))} (one-thread runs to the first).",
        f"- Clips: " + "; ".join(f"{c.name} {c.width}x{c.height} {float(c.fps):.3f} fps, first {c.frames} "
                                  f"of {c.available} frames{' (synthetic)' if c.synthetic else ''}" for c in clips) + ".",
        "- One pass, no audio, every encoder keys at most every 4 s (peers: `-g` of 4 s of frames). Peers one "
        "thread each: wmv2 and libxvid `-threads 1`, libx264 `-profile:v baseline -preset medium "
        "-x264-params threads=1`; x264psnr the same with `-tune psnr`."
        + (f" `before`: {args.before} at its default effort, one thread." if args.before else ""),
        "- kbit/s: video packets over the clip's duration. PSNR-Y, SSIM-Y: ffmpeg's psnr and ssim filters, decoded "
        "output against the source. fps/CPU: frames per CPU second (user + system) of the encoding process; fps "
        "wall: frames per wall-clock second; both include reading the y4m and writing the file"
        + (f"; the best of {args.runs} runs." if args.runs > 1 else "."),
        "- Ours: `ours eE tT` is ASFW_EFFORT=E, ASFW_THREADS=T" + (" and ASFW_SIMD=" + args.simd if args.simd else "")
        + "; `default` leaves ASFW_EFFORT unset (the runtime's own default).",
    ]
    missing = [flag for flag, has in (("--effort", runner.effort_flag), ("--threads", runner.threads_flag)) if not has]
    if missing:
        lines.append(f"- **This asfenc has no {' or '.join(missing)} option** (`asfenc --help`); the bench set the "
                     "environment variables only, which a runtime that does not read them ignores. Rows that wrote "
                     "the same bytes as another are marked below.")
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--asfenc", type=Path, default=ROOT / "build" / "tools" / "asfenc" / "asfenc",
                        help="the asfenc to measure (default: %(default)s)")
    parser.add_argument("--before", type=Path,
                        help="another asfenc (e.g. a build from before a change), run at its default effort on one "
                             "thread and compared with like a peer")
    parser.add_argument("--work", type=Path, default=ROOT / "build" / "rd_bench",
                        help="encodes and logs go here (default: %(default)s)")
    parser.add_argument("--clips", default="",
                        help="comma-separated clip names (natural: " + ", ".join(NATURAL) + "; synthetic: "
                        + ", ".join(SYNTHETIC) + "), and/or the folder of the natural clips (an item with a /); "
                        "default: every natural clip, the folder from ASFW_CLIPS or ../shared/clips/fetch.sh")
    parser.add_argument("--synthetic", action="store_true", help="the two synthetic clips (made by ffmpeg's lavfi "
                        "at first use) instead of the natural ones")
    parser.add_argument("--frames", type=int, help="encode only the first N frames of each clip")
    parser.add_argument("--kbps", help="comma-separated bitrates for every clip instead of each clip's own four")
    parser.add_argument("--efforts", help="our efforts, comma-separated 0..4 or 'default' (ASFW_EFFORT unset); "
                        "default: 0,1,2,3,4")
    parser.add_argument("--threads", default="1", help="our thread counts in the main tables, comma-separated "
                        "numbers or 'all' (default: %(default)s)")
    parser.add_argument("--peers", default=",".join(PEERS), help="peers to run (default: %(default)s)")
    parser.add_argument("--scaling-clips", default="screen720,phone1080", help="clips of the thread-scaling table, "
                        "or 'none' (default: %(default)s)")
    parser.add_argument("--scaling-threads", default="1,2,4,8,all", help="thread counts of the thread-scaling "
                        "table (default: %(default)s)")
    parser.add_argument("--cpus", help="processors to run the encoders on, e.g. 0-7 (default: all this process "
                        "may use); one-thread runs use the first, 'all' threads means all of them")
    parser.add_argument("--simd", help="ASFW_SIMD for our runs (e.g. none, sse2, avx2)")
    parser.add_argument("--runs", type=int, default=1, help="encodes per point; speeds are the best of them (default: 1)")
    parser.add_argument("--plot", type=Path, help="the PNG to write (default: WORK/rd.png, needs matplotlib)")
    parser.add_argument("--quick", action="store_true", help="a smoke run: 60 frames, efforts 0 and default, "
                        "scaling with 1 and all threads (options given explicitly still win)")
    args = parser.parse_args()
    args.load_at_start = os.getloadavg()[0]

    if not args.asfenc.is_file():
        sys.exit(f"no asfenc at {args.asfenc}: build it (cmake --build build --target asfenc) or give --asfenc")
    for tool in ("ffmpeg", "ffprobe"):
        if shutil.which(tool) is None:
            sys.exit(f"{tool} is missing (Debian package ffmpeg)")
    encoders_here = subprocess.run(["ffmpeg", "-hide_banner", "-encoders"], capture_output=True, text=True).stdout
    peers = parse_list(args.peers, "peers")
    for peer in peers:
        if peer not in PEERS:
            sys.exit(f"unknown peer {peer}: choose from {', '.join(PEERS)}")
        needed = PEER_ENCODERS[peer]
        if not re.search(rf"^\s*V\S*\s+{needed}\s", encoders_here, re.M):
            sys.exit(f"this ffmpeg has no {needed} encoder; install one built with it or drop it from --peers")
    if args.quick:
        args.frames = args.frames or 60
        args.efforts = args.efforts or "0,default"
        if args.scaling_threads == parser.get_default("scaling_threads"):
            args.scaling_threads = "1,all"
    efforts = parse_list(args.efforts or "0,1,2,3,4", "efforts")
    for e in efforts:
        if e != "default" and not (e.isdigit() and 0 <= int(e) <= 4):
            sys.exit(f"--efforts: {e} is not 0..4 or 'default'")
    cpus = parse_cpus(args.cpus) if args.cpus else sorted(os.sched_getaffinity(0))

    def thread_counts(text):
        counts = []
        for t in parse_list(text, "threads"):
            n = len(cpus) if t == "all" else int(t)
            if n > len(cpus):
                status(f"note: {n} threads on {len(cpus)} processors")
            if n not in counts:
                counts.append(n)
        return counts

    threads = thread_counts(args.threads)
    scaling_threads = thread_counts(args.scaling_threads)
    asfenc_help = subprocess.run([str(args.asfenc), "--help"], capture_output=True, text=True)
    runner = Runner(args, cpus, asfenc_help.stdout + asfenc_help.stderr)
    work = args.work
    work.mkdir(parents=True, exist_ok=True)

    # The clips.
    items = parse_list(args.clips, "clips")
    folder = next((Path(i) for i in items if "/" in i or Path(i).is_dir()), None)
    names = [i for i in items if not ("/" in i or Path(i).is_dir())]
    if not names:
        names = list(SYNTHETIC) if args.synthetic else list(NATURAL)
    scaling_names = [] if args.scaling_clips == "none" else parse_list(args.scaling_clips, "scaling clips")
    for n in names + scaling_names:
        if n not in NATURAL and n not in SYNTHETIC:
            sys.exit(f"unknown clip {n}: choose from {', '.join([*NATURAL, *SYNTHETIC])}")
    natural_names = [n for n in dict.fromkeys(names + scaling_names) if n in NATURAL]
    clip_dir = natural_clip_dir(folder, natural_names) if natural_names else None
    clips = {}
    for n in dict.fromkeys(names + scaling_names):
        if n in NATURAL:
            path = clip_dir / f"{n}.y4m"
            if not path.is_file():
                sys.exit(f"no {path}: rerun ../shared/clips/fetch.sh or give --clips DIR")
            w, h, fps, available = y4m_info(path)
            clip = Clip(n, w, h, fps, available, NATURAL[n], path)
        else:
            w, h, rates = SYNTHETIC[n]
            available = int(args.frames or 10 * SYNTHETIC_FPS)
            path = work / f"clip-v{CLIP_VERSION}-{n}-{available}f.y4m"
            if not path.exists():
                status(f"clip {path.name}: making (synthetic: lavfi textures, pan, zoom, moving objects, grain, "
                       "one scene cut; not camera footage)")
                make_synthetic(n, w, h, available, path, work)
            clip = Clip(n, w, h, Fraction(SYNTHETIC_FPS), available, rates, path, synthetic=True)
        if args.kbps:
            clip.rates_kbps = [int(k) for k in parse_list(args.kbps, "kbps")]
        clip.frames = min(args.frames, clip.available) if args.frames else clip.available
        clips[n] = clip
    main_clips = [clips[n] for n in names]
    scaling_clips = [clips[n] for n in scaling_names]

    ours = [Encoder("ours", e, t) for e in efforts for t in threads]
    if args.before and not args.before.is_file():
        sys.exit(f"no asfenc at {args.before} (--before)")
    # The build from before a change is compared with like a peer.
    refs = (["before"] if args.before else []) + peers
    variants = ours + [Encoder(p, "default") for p in refs]
    labels = [v.label for v in variants]

    # The main tables: every clip, bitrate and encoder, interleaved so that a change in the
    # machine's load touches all encoders alike.
    points = []
    steps = sum(len(c.rates_kbps) for c in main_clips) * len(variants) + \
        len(scaling_clips) * len(scaling_threads) * (2 if "x264" in peers else 1)
    step = 0
    for clip in main_clips:
        for kbps in clip.rates_kbps:
            seen = {}
            for enc in variants:
                step += 1
                status(f"[{step}/{steps}] {enc.label} {clip.name} at {kbps} kbit/s")
                tag = enc.label.replace(" ", "-")
                out, cpu_fps, wall_fps = runner.encode(enc, clip, kbps, tag,
                                                       f"  {enc.label} {clip.name} {kbps} kbit/s: encode")
                sizes, h = video_packets(out)
                if len(sizes) != clip.frames:
                    status(f"warning: {out.name} holds {len(sizes)} video packets for {clip.frames} frames")
                if h in seen:
                    # Same bytes as an earlier row: the same quality, no need to decode again.
                    first = seen[h]
                    psnr, ssim, same_as = first.psnr_y, first.ssim_y, first.encoder
                else:
                    psnr, ssim = quality(out, clip, len(sizes), work,
                                         f"  {enc.label} {clip.name} {kbps} kbit/s: decode, compare")
                    same_as = ""
                point = Point(clip.name, enc.label, kbps, 8 * sum(sizes) / float(clip.seconds) / 1000, psnr, ssim,
                              cpu_fps, wall_fps, h, len(sizes), same_as)
                seen.setdefault(h, point)
                points.append(point)

    # The thread-scaling table: ours at the default effort (and x264 beside it for scale).
    scaling = []
    for clip in scaling_clips:
        kbps = SCALING_KBPS.get(clip.name, clip.rates_kbps[len(clip.rates_kbps) // 2])
        for n in scaling_threads:
            for enc in [Encoder("ours", "default", n)] + ([Encoder("x264", threads=n)] if "x264" in peers else []):
                step += 1
                status(f"[{step}/{steps}] scaling: {enc.kind} {n} threads {clip.name} at {kbps} kbit/s")
                out, cpu_fps, wall_fps = runner.encode(enc, clip, kbps, f"scaling-{enc.kind}-t{n}",
                                                       f"  {enc.kind} t{n} {clip.name} {kbps} kbit/s: encode")
                scaling.append((clip, kbps, enc.kind, n, cpu_fps, wall_fps, video_packets(out)[1]))

    # Output.
    print()
    print("## Rate-distortion and speed" + (" (synthetic clips)" if all(c.synthetic for c in main_clips) else ""))
    print()
    for line in describe_setup(args, runner, cpus, list(clips.values())):
        print(line)
    notes = []
    for clip in main_clips:
        print()
        print(f"### {clip.name}: {clip.width}x{clip.height}, {float(clip.fps):.3f} fps, {clip.frames} frames"
              + (" (synthetic)" if clip.synthetic else ""))
        print()
        print("| target kbit/s | encoder | kbit/s | PSNR-Y dB | SSIM-Y | fps/CPU | fps wall |")
        print("|---:|---|---:|---:|---:|---:|---:|")
        for p in (p for p in points if p.clip == clip.name):
            mark = " ≡" if p.same_as else ""
            print(f"| {p.target_kbps} | {p.encoder}{mark} | {p.achieved_kbps:.0f} | {p.psnr_y:.2f} | {p.ssim_y:.4f} "
                  f"| {p.cpu_fps:.1f} | {p.wall_fps:.1f} |")
            if p.packets != clip.frames:
                notes.append(f"{clip.name} {p.encoder} at {p.target_kbps} kbit/s: {p.packets} pictures in the file "
                             f"for {clip.frames} frames (compared with the picture before each gap repeated)")
        pairs = sorted({(p.encoder, p.same_as) for p in points if p.clip == clip.name and p.same_as})
        for encoder, same_as in pairs:
            rates = [p.target_kbps for p in points if p.clip == clip.name and p.encoder == encoder and p.same_as]
            every = len(rates) == len(clip.rates_kbps)
            notes.append(f"{clip.name}: `{encoder}` wrote the same bytes as `{same_as}` "
                         + ("at every bitrate" if every else "at " + ", ".join(map(str, rates)) + " kbit/s"))

    # BD-rates and speed ratios of ours against each peer.
    if main_clips and ours and refs:
        print()
        print("### Ours against the peers")
        print()
        print("BD-rate: Bjontegaard rate difference at equal PSNR-Y (negative: ours needs fewer bits); SSIM BD the same "
              "at equal SSIM-Y in dB (-10 log10(1 - SSIM)). "
              "×peer: geometric mean over the bitrates of ours' fps/CPU over the peer's.")
        print()
        print("| clip | encoder | fps/CPU | " + " | ".join(f"×{p}" for p in refs) + " | "
              + " | ".join(f"BD-rate vs {p}" for p in refs) + " | " + " | ".join(f"SSIM BD vs {p}" for p in refs) + " |")
        print("|---|---|---:|" + "---:|" * (3 * len(refs)))
        for clip in main_clips:
            by = {label: sorted((p for p in points if p.clip == clip.name and p.encoder == label),
                                key=lambda p: p.target_kbps) for label in labels}
            for enc in ours:
                mine = by[enc.label]
                speeds = [p.cpu_fps for p in mine]
                ratios, bds, ssim_bds = [], [], []
                for peer in refs:
                    ratios.append(geomean([a.cpu_fps / b.cpu_fps for a, b in zip(mine, by[peer])]))
                    for metric, out in ((lambda p: p.psnr_y, bds), (ssim_db, ssim_bds)):
                        value, ref_n, test_n = bd_rate(by[peer], mine, metric)
                        fit = "" if min(ref_n, test_n) >= 4 else f" ({ref_n}/{test_n} pts)"
                        out.append(percent(value) + fit)
                print(f"| {clip.name} | {enc.label} | {min(speeds):.1f}–{max(speeds):.1f} | "
                      + " | ".join(f"{r:.2f}" for r in ratios) + " | " + " | ".join(bds) + " | "
                      + " | ".join(ssim_bds) + " |")
            for peer in refs:
                speeds = [p.cpu_fps for p in by[peer]]
                print(f"| {clip.name} | {peer} | {min(speeds):.1f}–{max(speeds):.1f} |" + " |" * (3 * len(refs)))

    if scaling:
        print()
        print("### Thread scaling, ours at the default effort")
        print()
        print("Speedup: wall fps over the same encoder's one-thread wall fps"
              + (f" (or its fewest threads)" if 1 not in scaling_threads else "")
              + ". Same video bytes: ours' video packets against its one-thread run's. x264 (threads=N, preset medium, baseline) "
              "for scale.")
        print()
        has_x264 = "x264" in peers
        print("| clip | kbit/s | threads | fps wall | speedup | fps/CPU | same video bytes |"
              + (" x264 fps wall | x264 speedup |" if has_x264 else ""))
        print("|---|---:|---:|---:|---:|---:|---|" + ("---:|---:|" if has_x264 else ""))
        for clip in scaling_clips:
            rows = [s for s in scaling if s[0] is clip]
            ours_rows = [s for s in rows if s[2] == "ours"]
            x264_rows = {s[3]: s for s in rows if s[2] == "x264"}
            base = ours_rows[0]
            x264_base = x264_rows.get(base[3])
            for s in ours_rows:
                line = (f"| {clip.name} | {s[1]} | {s[3]} | {s[5]:.1f} | {s[5] / base[5]:.2f} | {s[4]:.1f} | "
                        f"{'yes' if s[6] == base[6] else '**no**'} |")
                if has_x264:
                    x = x264_rows[s[3]]
                    line += f" {x[5]:.1f} | {x[5] / x264_base[5]:.2f} |"
                print(line)
        if not runner.threads_flag:
            notes.append("asfenc has no --threads: the scaling rows ran with ASFW_THREADS only; a runtime without "
                         "threads shows a speedup of about 1")

    if notes:
        print()
        print("Notes:")
        for n in notes:
            print(f"- {n}")
    if main_clips and points:
        plot(points, main_clips, labels, args.plot or work / "rd.png")


if __name__ == "__main__":
    main()
