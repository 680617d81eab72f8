#!/usr/bin/env python3
"""Times the built asfenc on its test pattern in a few settings and prints a
table: median encoding speed over the runs, the file's size and the bitrate
it reached. Usage: asfenc_bench.py [--runs N] PATH/TO/asfenc"""

import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

CASES = [
    ("640x480 pattern, audio (the default)", []),
    ("640x480, no audio", ["--no-audio"]),
    ("320x240, audio", ["--size", "320x240"]),
    ("1280x720, audio", ["--size", "1280x720", "--kbps", "3000"]),
    ("640x480, 2 passes, quality 70", ["--passes", "2", "--quality", "70"]),
]


def run_once(asfenc, args, out):
    started = time.monotonic()
    result = subprocess.run([asfenc, *args, "-o", out], capture_output=True, text=True)
    elapsed = time.monotonic() - started
    if result.returncode != 0:
        sys.exit(f"asfenc {' '.join(args)} failed:\n{result.stderr}")
    frames = int(re.search(r"wrote .*?: (\d+) frames", result.stderr).group(1))
    return frames / elapsed, os.path.getsize(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("asfenc")
    parser.add_argument("--runs", type=int, default=3)
    options = parser.parse_args()
    rows = []
    with tempfile.TemporaryDirectory(prefix="asfenc-bench-") as folder:
        out = os.path.join(folder, "bench.wmv")
        for name, args in CASES:
            speeds = []
            for run in range(options.runs):
                print(f"{name}: run {run + 1}/{options.runs}", file=sys.stderr, flush=True)
                fps, size = run_once(options.asfenc, args, out)
                speeds.append(fps)
            seconds = 300 * 1001 / 30000  # the pattern: 10 s at 30000/1001
            rows.append((name, statistics.median(speeds), min(speeds), max(speeds), size,
                         size * 8 / seconds / 1000))
    print(f"| case | fps (median of {options.runs}) | fps range | file bytes | kbit/s overall |")
    print("|---|---:|---:|---:|---:|")
    for name, median, low, high, size, kbps in rows:
        print(f"| {name} | {median:.1f} | {low:.1f}-{high:.1f} | {size} | {kbps:.0f} |")
    print(f"load average at the end: {os.getloadavg()[0]:.1f} on {os.cpu_count()} processors")


if __name__ == "__main__":
    main()
