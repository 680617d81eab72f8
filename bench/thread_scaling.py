#!/usr/bin/env python3
"""Encodes clips with asfenc at several thread counts and prints a table: pictures per
wall second (the median of the runs), the speed-up over one thread and the processor
seconds of the run (user and system, the median). With several
asfenc builds the runs alternate between them, so a loaded machine disturbs each alike.

Usage: thread_scaling.py --asfenc BUILD/tools/asfenc/asfenc [--asfenc OTHER ...]
           [--clips screen720,phone1080,ball576] [--threads 1,2,4,8,all] [--runs 3]
           [--frames N] [--cpus 3-10] [--effort 3] [--audio]
"all" leaves ASFW_THREADS unset: the runtime's choice from the processors it may use."""

import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

CLIPS = os.path.expanduser("~/.cache/asfwriter-clips")


def run_once(asfenc, clip, threads, options, out):
    command = ["taskset", "-c", options.cpus, asfenc, "-i", os.path.join(CLIPS, clip + ".y4m"),
               "-o", out, "--effort", str(options.effort)]
    wav = os.path.join(CLIPS, clip + ".wav")
    if options.audio and os.path.exists(wav):
        command += ["-a", wav]
    else:
        command.append("--no-audio")
    if options.frames:
        command += ["--frames", str(options.frames)]
    environment = dict(os.environ)
    environment.pop("ASFW_THREADS", None)
    if threads != "all":
        environment["ASFW_THREADS"] = threads
    started = time.monotonic()
    with tempfile.TemporaryFile(mode="w+") as errors:
        process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=errors, env=environment)
        _, status, usage = os.wait4(process.pid, 0)
        elapsed = time.monotonic() - started
        process.returncode = os.waitstatus_to_exitcode(status)
        errors.seek(0)
        stderr = errors.read()
    if process.returncode != 0:
        sys.exit(f"{' '.join(command)} failed:\n{stderr}")
    frames = int(re.search(r"wrote .*?: (\d+) frames", stderr).group(1))
    return frames / elapsed, usage.ru_utime + usage.ru_stime


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--asfenc", action="append", required=True)
    parser.add_argument("--clips", default="screen720,phone1080,ball576")
    parser.add_argument("--threads", default="1,2,4,8,all")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--frames", type=int, default=0)
    parser.add_argument("--cpus", default="3-10")
    parser.add_argument("--effort", type=int, default=3)
    parser.add_argument("--audio", action="store_true", help="add the clip's .wav where there is one")
    options = parser.parse_args()
    counts = options.threads.split(",")
    speeds = {}  # (build, clip, threads) -> fps list
    cpu_seconds = {}  # the same -> processor seconds
    with tempfile.TemporaryDirectory(prefix="thread-scaling-") as folder:
        out = os.path.join(folder, "out.wmv")
        for clip in options.clips.split(","):
            for run in range(options.runs):
                for threads in counts:
                    for b, asfenc in enumerate(options.asfenc):
                        print(f"{clip} run {run + 1}/{options.runs}, threads {threads}, build {b + 1}",
                              file=sys.stderr, flush=True)
                        fps, cpu = run_once(asfenc, clip, threads, options, out)
                        speeds.setdefault((b, clip, threads), []).append(fps)
                        cpu_seconds.setdefault((b, clip, threads), []).append(cpu)
    print(f"effort {options.effort}, cpus {options.cpus}, median of {options.runs} runs; "
          "fps = pictures per wall second, x = speed-up over 1 thread, cpu = processor seconds of the run")
    header = "| build | clip | " + " | ".join(f"{t} fps | {t} x | {t} cpu" for t in counts) + " |"
    print(header)
    print("|" + "---|" * (2 + 3 * len(counts)))
    for b, asfenc in enumerate(options.asfenc):
        for clip in options.clips.split(","):
            one = statistics.median(speeds[(b, clip, counts[0])])
            cells = []
            for t in counts:
                fps = statistics.median(speeds[(b, clip, t)])
                cpu = statistics.median(cpu_seconds[(b, clip, t)])
                cells.append(f"{fps:.1f} | {fps / one:.2f} | {cpu:.2f}")
            print(f"| {b + 1} | {clip} | " + " | ".join(cells) + " |")
    for b, asfenc in enumerate(options.asfenc):
        print(f"build {b + 1}: {asfenc}")
    print(f"load average at the end: {os.getloadavg()[0]:.1f} on {os.cpu_count()} processors")


if __name__ == "__main__":
    main()
