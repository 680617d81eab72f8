#!/usr/bin/env python3
"""Runs the built asfenc on small inputs and checks its files with ffprobe
and ffmpeg, the reference reader. One case per call, so that each shows as a
test of its own: end_to_end.py ASFENC CASE."""

import json
import os
import resource
import signal
import subprocess
import sys
import tempfile


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, timeout=240, **kwargs)


def ffmpeg_lavfi(source, out, *extra):
    result = run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", source, *extra, out])
    assert result.returncode == 0, result.stderr
    return out


class Checks:
    def __init__(self, asfenc, folder):
        self.asfenc = asfenc
        self.folder = folder

    def path(self, name):
        return os.path.join(self.folder, name)

    def encode(self, *args, stdin=None):
        result = run([self.asfenc, *args], stdin=stdin)
        assert result.returncode == 0, f"asfenc {' '.join(args)} failed:\n{result.stderr}"
        assert "asfenc: wrote" in result.stderr, result.stderr
        return result

    def refuse(self, args, message, code=1):
        result = run([self.asfenc, *args])
        assert result.returncode == code, f"exit {result.returncode}, wanted {code}:\n{result.stderr}"
        assert message in result.stderr, f"wanted {message!r} in:\n{result.stderr}"

    def probe(self, wmv):
        result = run(["ffprobe", "-v", "error", "-count_frames", "-show_streams",
                      "-show_format", "-of", "json", wmv])
        assert result.returncode == 0, result.stderr
        info = json.loads(result.stdout)
        streams = {s["codec_type"]: s for s in info["streams"]}
        assert len(streams) == len(info["streams"]), info["streams"]
        return streams, info["format"]

    def decodes_cleanly(self, wmv):
        result = run(["ffmpeg", "-v", "error", "-i", wmv, "-f", "null", "-"])
        assert result.returncode == 0 and result.stderr == "", result.stderr

    def video(self, wmv, width, height, frames, rate):
        streams, container = self.probe(wmv)
        assert container["format_name"] == "asf", container
        video = streams["video"]
        assert video["codec_name"] == "wmv3", video
        assert (video["width"], video["height"]) == (width, height), video
        assert int(video["nb_read_frames"]) == frames, video
        # With sound the pictures start two audio blocks late, level with the
        # first decoded sound (the codec's delay and the priming); alone, at 0.
        lead = float(video["start_time"])
        if "audio" in streams:
            assert 0.06 <= lead <= 0.13, video
        else:
            assert lead == 0, video
        # The file lasts until its last frame ends (these sources end their
        # sound with the video), on the millisecond clock; the padding of the
        # last audio block does not count. ffprobe gives each stream the
        # file's duration.
        duration = float(video["duration"])
        assert abs(duration - (lead + frames / rate)) <= 0.002, (duration, lead, frames / rate)
        self.decodes_cleanly(wmv)
        return streams

    def decoded_audio_seconds(self, wmv, rate, channels):
        result = subprocess.run(["ffmpeg", "-v", "error", "-i", wmv, "-map", "0:a", "-f", "s16le", "-"],
                                capture_output=True, timeout=240)
        assert result.returncode == 0, result.stderr
        return len(result.stdout) / (2 * channels * rate)

    def audio(self, wmv, streams, rate, channels, seconds):
        audio = streams["audio"]
        assert audio["codec_name"] == "wmav2", audio
        assert int(audio["sample_rate"]) == rate, audio
        assert int(audio["channels"]) == channels, audio
        # All of its source, then the padding of the last block and the block
        # that completes it.
        decoded = self.decoded_audio_seconds(wmv, rate, channels)
        assert seconds - 0.001 <= decoded <= seconds + 2 * 2048 / rate, (decoded, seconds)

    def video_hash(self, wmv):
        result = run(["ffmpeg", "-v", "error", "-i", wmv, "-map", "0:v", "-c", "copy", "-f", "streamhash", "-"])
        assert result.returncode == 0, result.stderr
        return result.stdout

    def y4m(self, name, size, rate, frames):
        return ffmpeg_lavfi(f"testsrc2=size={size}:rate={rate}", self.path(name),
                            "-frames:v", str(frames), "-pix_fmt", "yuv420p")

    # The cases.

    def pattern(self):
        out = self.path("pattern.wmv")
        self.encode("--frames", "30", "-o", out)
        streams = self.video(out, 640, 480, 30, 30000 / 1001)
        self.audio(out, streams, 48000, 2, 30 * 1001 / 30000)

    def stdin_y4m(self):
        clip = self.y4m("clip.y4m", "176x144", 25, 20)
        out = self.path("stdin.wmv")
        with open(clip, "rb") as source:
            self.encode("-i", "-", "-o", out, "--kbps", "300", stdin=source)
        streams = self.video(out, 176, 144, 20, 25)
        assert "audio" not in streams, streams

    def two_passes(self):
        # Standard input has to be kept for the second pass; the file is
        # simply read again.
        clip = self.y4m("clip.y4m", "320x240", 25, 25)
        from_pipe = self.path("two_pass_pipe.wmv")
        with open(clip, "rb") as source:
            self.encode("-i", "-", "--passes", "2", "--quality", "70", "-o", from_pipe, stdin=source)
        self.video(from_pipe, 320, 240, 25, 25)
        from_file = self.path("two_pass_file.wmv")
        self.encode("-i", clip, "--passes", "2", "--frames", "10", "-o", from_file)
        self.video(from_file, 320, 240, 10, 25)

    def wav_audio(self):
        clip = self.y4m("clip.y4m", "160x120", 25, 25)
        wav = ffmpeg_lavfi("sine=frequency=500:sample_rate=44100:duration=1", self.path("tone.wav"),
                           "-c:a", "pcm_s24le")
        out = self.path("wav.wmv")
        self.encode("-i", clip, "-a", wav, "--audio-rate", "44100", "--audio-channels", "1",
                    "--audio-kbps", "64", "-o", out)
        streams = self.video(out, 160, 120, 25, 25)
        self.audio(out, streams, 44100, 1, 1.0)

    def raw_input(self):
        raw = ffmpeg_lavfi("testsrc2=size=96x64:rate=30000/1001", self.path("clip.yuv"),
                           "-frames:v", "15", "-pix_fmt", "yuv420p", "-f", "rawvideo")
        out = self.path("raw.wmv")
        self.encode("-i", raw, "--size", "96x64", "--rate", "30000/1001", "-o", out)
        self.video(out, 96, 64, 15, 30000 / 1001)

    def runtime_settings(self):
        # The options reach the runtime through its variables: an effort changes the bytes, the
        # default is effort 3, the variable alone does what the option does, and threads and
        # instruction sets change nothing.
        clip = self.y4m("clip.y4m", "320x240", 25, 12)
        environment = {k: v for k, v in os.environ.items() if not k.startswith("ASFW_")}

        def video_of(name, *args, variables=None):
            out = self.path(name + ".wmv")
            result = run([self.asfenc, "-i", clip, "-o", out, *args], env={**environment, **(variables or {})})
            assert result.returncode == 0, f"asfenc {' '.join(args)} failed:\n{result.stderr}"
            return self.video_hash(out)

        default = video_of("default")
        efforts = [video_of(f"effort{e}", "--effort", str(e)) for e in range(5)]
        assert efforts[3] == default, "the default is no longer effort 3"
        assert len(set(efforts)) == 5, "two efforts coded the same bytes"
        assert video_of("variable", variables={"ASFW_EFFORT": "0"}) == efforts[0]
        assert video_of("option_over_variable", "--effort", "4", variables={"ASFW_EFFORT": "0"}) == efforts[4]
        assert video_of("threads_simd", "--threads", "2", "--simd", "none") == default
        self.refuse(["--effort", "7", "-o", self.path("x.wmv")], "--effort takes a whole number from 0 to 4", code=2)

        out = self.path("wrong_variable.wmv")
        result = run([self.asfenc, "-i", clip, "-o", out], env={**environment, "ASFW_EFFORT": "fast"})
        assert result.returncode == 0, result.stderr
        assert "ASFW_EFFORT='fast' is no effort level 0..4" in result.stderr, result.stderr
        assert self.video_hash(out) == default

        # A thread count that is none is not used either, and said so.
        result = run([self.asfenc, "-i", clip, "-o", out], env={**environment, "ASFW_THREADS": "many"})
        assert result.returncode == 0, result.stderr
        assert "ASFW_THREADS='many' is no thread count of 1 or more" in result.stderr, result.stderr
        assert self.video_hash(out) == default

        # A level the encoder cannot take fails the run, and the message names the variable.
        result = run([self.asfenc, "-i", clip, "-o", self.path("wrong_simd.wmv")],
                     env={**environment, "ASFW_SIMD": "avx3"})
        assert result.returncode == 1, result.stderr
        assert "ASFW_SIMD must be none, sse2, ssse3, sse4.1 or avx2" in result.stderr, result.stderr

    def rate_too_low(self):
        # Far below what the moving pattern needs: every frame is still in the file, the
        # ones that did not fit as repeats, and asfenc says what was given up but succeeds.
        clip = self.y4m("busy.y4m", "320x240", 25, 50)
        low = self.path("low.wmv")
        result = self.encode("-i", clip, "--kbps", "3", "-o", low)
        self.video(low, 320, 240, 50, 25)
        warnings = [line for line in result.stderr.splitlines() if line.startswith("asfenc: warning:")]
        held = [line for line in warnings if line.startswith("asfenc: warning: held 3 kbit/s by repeating ")]
        assert len(held) == 1 and " of 50 pictures" in held[0] and "raise --kbps" in held[0], result.stderr
        assert "--passes 2" in held[0], held[0]
        repeated = int(held[0].split("by repeating ")[1].split(" ")[0])
        assert 0 < repeated < 50, held[0]
        # The same figures stand in the file, for any reader.
        _, container = self.probe(low)
        assert container["tags"]["RateControl.RepeatedPictures"] == str(repeated), container["tags"]
        assert container["tags"]["RateControl.Pictures"] == "50", container["tags"]
        # Key frames larger than the buffer: said, with what the buffer reached.
        assert any("key frame" in line and "reached" in line for line in warnings), result.stderr
        # Two passes are told of the peak mode instead.
        two = self.encode("-i", clip, "--kbps", "3", "--passes", "2", "-o", self.path("low2.wmv"))
        assert "--quality 50 --passes 2" in two.stderr, two.stderr
        # An ample rate gives up nothing and warns of nothing.
        ample = self.encode("-i", clip, "--kbps", "3000", "-o", self.path("ample.wmv"))
        assert "warning" not in ample.stderr, ample.stderr

    def failures(self):
        self.refuse(["-o", self.path("no/such/folder/x.wmv"), "--frames", "2"],
                    "cannot write '" + self.path("no/such/folder/x.wmv") +
                    "': the folder '" + self.path("no/such/folder") + "' does not exist")
        chroma = ffmpeg_lavfi("testsrc2=size=64x64:rate=25", self.path("c422.y4m"),
                              "-frames:v", "2", "-pix_fmt", "yuv422p")
        self.refuse(["-i", chroma, "-o", self.path("c422.wmv")], "chroma C422 is not supported")
        self.refuse(["-i", self.path("absent.y4m"), "-o", self.path("x.wmv")], "cannot open")
        self.refuse(["--passes", "3", "-o", self.path("x.wmv")], "--passes", code=2)
        self.refuse(["--audio-rate", "12345", "--frames", "2", "-o", self.path("x.wmv")],
                    "AddAudio found no audio format of 12345 Hz")

    def full_disk(self):
        out = self.path("full.wmv")
        limit = 200 * 1024

        def small_file_limit():
            # A write past the limit then fails with EFBIG, as on a full disk, instead of killing.
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

        result = run([self.asfenc, "-o", out, "--frames", "300"], preexec_fn=small_file_limit)
        assert result.returncode == 1, f"exit {result.returncode}, wanted 1:\n{result.stderr}"
        assert "WriteSample refused" in result.stderr and "check the free space" in result.stderr, result.stderr
        assert "asfenc: wrote" not in result.stderr, result.stderr


def main():
    asfenc, case = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory(prefix="asfenc-e2e-") as folder:
        getattr(Checks(asfenc, folder), case)()
    print(f"{case}: ok")


if __name__ == "__main__":
    main()
