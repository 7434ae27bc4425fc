#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Measures, per video encoder, the bits per pixel below which it stops following the rate.

  bpp-floors.py [--encoder E ...] [--seconds S] [--size WxH] [--fps N] [--from BPP] [--out TSV]

Each clip is synthetic (lavfi), so the run repeats anywhere: a moving test card, the same with
film grain, a zoom into the Mandelbrot set; for information only, a cellular automaton (chaos
at the pixel level, where some encoders never reach a low rate at any size) and plain noise. Each is encoded in two passes with the encoder's rate
control as quorvin-fit sets it, at a falling series of rates given in bits per pixel (rate / (width x
height x fps)). An encode "follows" when its video is at most FOLLOWS times the bytes asked
for. An encoder's floor is the lowest rate from which up it follows on the first three clips:
below it a cap is better met with fewer pixels. Prints a table; --out writes it as TSV.
"""

import argparse
import os
import subprocess
import sys
import tempfile

CLIPS = {
    "testsrc2": "testsrc2=size={size}:rate={fps}",
    "grain": "testsrc2=size={size}:rate={fps},noise=alls=12:allf=t",
    "mandelbrot": "mandelbrot=size={size}:rate={fps}",
    "cellauto": "cellauto=size={size}:rate={fps}:rule=110:random_fill_ratio=0.5",
    "noise": "color=gray:size={size}:rate={fps},noise=alls=60:allf=t+u",
}
USED_FOR_FLOOR = ("testsrc2", "grain", "mandelbrot")
BPP = (0.2, 0.12, 0.08, 0.05, 0.035, 0.025, 0.018, 0.012, 0.008, 0.005)
FOLLOWS = 1.10

# The two-pass rate control quorvin-fit gives each encoder, at a speed that keeps the run to
# minutes.
def encoder_args(encoder, rate_pass, stats):
    pass_args = ["-pass", str(rate_pass), "-passlogfile", stats]
    if encoder == "libx264":
        return ["-c:v", "libx264", "-preset", "medium", "-x264-params", "ratetol=0.1"] + pass_args
    if encoder == "libx265":
        return ["-c:v", "libx265", "-preset", "medium", "-x265-params",
                f"pass={rate_pass}:stats={stats}.x265:log-level=error"]
    speed = "4" if encoder == "libvpx-vp9" else "6"
    return ["-c:v", encoder, "-row-mt", "1", "-cpu-used", speed, "-undershoot-pct", "0",
            "-overshoot-pct", "0"] + pass_args


ENCODERS = ("libx264", "libx265", "libvpx-vp9", "libaom-av1")


def video_bytes(path):
    out = subprocess.run(
        ["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
         "packet=size", "-of", "csv=p=0", path],
        check=True, capture_output=True, text=True).stdout
    return sum(int(line) for line in out.split() if line.strip())


def encode(encoder, clip, bpp, args, folder):
    width, height = (int(v) for v in args.size.split("x"))
    bps = int(bpp * width * height * args.fps)
    source = CLIPS[clip].format(size=args.size, fps=args.fps)
    out = os.path.join(folder, "out.mkv")
    stats = os.path.join(folder, "pass")
    for rate_pass, target in ((1, ["-f", "null", "-"]), (2, [out])):
        subprocess.run(
            ["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi",
             "-i", source, "-t", str(args.seconds), "-pix_fmt", "yuv420p", "-threads", "2"]
            + encoder_args(encoder, rate_pass, stats) + ["-b:v", str(bps), "-an"] + target,
            check=True)
    asked = bps * args.seconds / 8
    return video_bytes(out) / asked


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--encoder", action="append", choices=sorted(ENCODERS))
    parser.add_argument("--seconds", type=float, default=2)
    parser.add_argument("--size", default="320x240")
    parser.add_argument("--fps", type=int, default=25)
    parser.add_argument("--from", dest="start", type=float, default=BPP[0],
                        help="the highest rate tried (libaom overshoots above 0.08 on short clips)")
    parser.add_argument("--out")
    args = parser.parse_args()
    rows = []
    with tempfile.TemporaryDirectory() as folder:
        for encoder in args.encoder or list(ENCODERS):
            floor = None
            for bpp in (b for b in BPP if b <= args.start):
                ratios = {clip: encode(encoder, clip, bpp, args, folder) for clip in CLIPS}
                follows = all(ratios[c] <= FOLLOWS for c in USED_FOR_FLOOR)
                rows.append((encoder, bpp, ratios, follows))
                print(encoder, bpp, " ".join(f"{c}={r:.2f}" for c, r in ratios.items()),
                      "follows" if follows else "-", flush=True)
                if not follows:
                    break
                floor = bpp
            print(f"{encoder}: floor {floor} bit/pixel", flush=True)
    if args.out:
        with open(args.out, "w", encoding="utf-8") as table:
            table.write("encoder\tbpp\t" + "\t".join(CLIPS) + "\tfollows\n")
            for encoder, bpp, ratios, follows in rows:
                table.write(f"{encoder}\t{bpp}\t"
                            + "\t".join(f"{ratios[c]:.3f}" for c in CLIPS)
                            + f"\t{int(follows)}\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
