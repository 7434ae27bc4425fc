#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The search's figures: quorvin-fit against ffmpeg's own two-pass run at the same first rate.

For each clip of a set: quorvin-fit's first attempt against the cap, its encodes of pass 2, the
final fill and its wall time; then ffmpeg's classic two-pass run at the rate quorvin-fit planned
first (the report's first_bitrate_bps, what a calculator gives), at the same picture and audio
rate, its wall time and whether it went over the cap. One line per run (TSV), then a summary
per encoder and for the whole set.

Sets:
  tests  the clips and caps of fit_ffmpeg_tests' RealEncoder rows (3 s, 320x240)
  bench  the clips and caps of `make bench-fit` (8 s, 320x240)
  long   20-90 s clips at 360p-1080p of varied difficulty (testsrc2, mandelbrot, cellular
         automaton, life, noise over a pattern), with and without audio, four encoders

Clips are made once with ffmpeg's lavfi sources in --work and kept there (about 3 GB for the
long set). Runs are serial, so wall times compare; on a busy machine they are noisy, the sizes
are not. The long set takes about 25 minutes.

  tools/fit-figures.py --set tests --out tests.tsv
  tools/fit-figures.py --set long --only vp9 --no-ffmpeg
"""

import argparse
import hashlib
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

# name: (lavfi video source with {size}, {rate}, {seconds}; audio source or None)
SOURCES = {
    "pattern": ("testsrc2=size={size}:rate={rate}:duration={seconds}",
                "sine=frequency=440:sample_rate=48000:duration={seconds}"),
    "noise": ("nullsrc=size={size}:rate={rate}:duration={seconds},"
              "geq=lum='random(1)*255':cb=128:cr=128",
              "anoisesrc=sample_rate=48000:amplitude=0.2:seed=1:duration={seconds}"),
    "encoded": ("testsrc2=size={size}:rate={rate}:duration={seconds}",
                "sine=frequency=440:sample_rate=48000:duration={seconds}"),
    "silent": ("testsrc2=size={size}:rate={rate}:duration={seconds}", None),
    "mandelbrot": ("mandelbrot=size={size}:rate={rate},trim=duration={seconds}",
                   "sine=frequency=330:sample_rate=48000:duration={seconds}"),
    "cellauto": ("cellauto=size={size}:rate={rate}:rule=30:random_fill_ratio=0.5:seed=1,"
                 "noise=alls=12:allf=t:all_seed=1,format=yuv420p,trim=duration={seconds}",
                 "anoisesrc=sample_rate=48000:amplitude=0.1:seed=1:duration={seconds}"),
    "life": ("life=size={size}:rate={rate}:mold=10:ratio=0.3:seed=1:death_color=#402000:"
             "life_color=#60c0ff,format=yuv420p,trim=duration={seconds}", None),
    "noisy": ("testsrc2=size={size}:rate={rate}:duration={seconds},"
              "noise=alls=25:allf=t+u:all_seed=1",
              "sine=frequency=550:sample_rate=48000:duration={seconds}"),
}

# (name, source, size, rate, seconds, codec, speed, container, cap in bytes)
TESTS = [
    ("X264Mp4Small", "pattern", "320x240", 25, 3, "x264", "veryfast", "mp4", 80_000),
    ("X264Mp4Large", "noise", "320x240", 25, 3, "x264", "veryfast", "mp4", 200_000),
    ("X264MkvSmall", "noise", "320x240", 25, 3, "x264", "veryfast", "mkv", 80_000),
    ("X264MkvLarge", "pattern", "320x240", 25, 3, "x264", "veryfast", "mkv", 200_000),
    ("X264FromEncodedToMp4", "encoded", "320x240", 25, 3, "x264", "veryfast", "mp4", 100_000),
    ("X265Mp4Small", "pattern", "320x240", 25, 3, "x265", "ultrafast", "mp4", 80_000),
    ("X265Mp4Large", "noise", "320x240", 25, 3, "x265", "ultrafast", "mp4", 200_000),
    ("X265MkvSmall", "noise", "320x240", 25, 3, "x265", "ultrafast", "mkv", 80_000),
    ("X265MkvLarge", "pattern", "320x240", 25, 3, "x265", "ultrafast", "mkv", 200_000),
    ("Vp9WebmSmall", "pattern", "320x240", 25, 3, "vp9", "6", "webm", 60_000),
    ("Vp9WebmLarge", "pattern", "320x240", 25, 3, "vp9", "6", "webm", 120_000),
    ("Vp9MkvSmall", "pattern", "320x240", 25, 3, "vp9", "6", "mkv", 60_000),
    ("Vp9MkvLarge", "pattern", "320x240", 25, 3, "vp9", "6", "mkv", 120_000),
    ("Av1WebmSmall", "pattern", "320x240", 25, 3, "av1", "8", "webm", 60_000),
]

BENCH = [
    ("x264_mp4_pattern_200kB", "pattern", "320x240", 25, 8, "x264", "medium", "mp4", 200_000),
    ("x264_mp4_noise_500kB", "noise", "320x240", 25, 8, "x264", "medium", "mp4", 500_000),
    ("x264_mkv_noise_200kB", "noise", "320x240", 25, 8, "x264", "medium", "mkv", 200_000),
    ("x264_mkv_pattern_500kB", "pattern", "320x240", 25, 8, "x264", "medium", "mkv", 500_000),
    ("x265_mp4_pattern_200kB", "pattern", "320x240", 25, 8, "x265", "fast", "mp4", 200_000),
    ("x265_mp4_noise_500kB", "noise", "320x240", 25, 8, "x265", "fast", "mp4", 500_000),
    ("x265_mkv_noise_200kB", "noise", "320x240", 25, 8, "x265", "fast", "mkv", 200_000),
    ("x265_mkv_pattern_500kB", "pattern", "320x240", 25, 8, "x265", "fast", "mkv", 500_000),
    ("vp9_webm_pattern_150kB", "pattern", "320x240", 25, 8, "vp9", "4", "webm", 150_000),
    ("vp9_webm_pattern_300kB", "pattern", "320x240", 25, 8, "vp9", "4", "webm", 300_000),
    ("vp9_mkv_pattern_150kB", "pattern", "320x240", 25, 8, "vp9", "4", "mkv", 150_000),
    ("vp9_mkv_pattern_300kB", "pattern", "320x240", 25, 8, "vp9", "4", "mkv", 300_000),
    ("av1_webm_pattern_150kB", "pattern", "320x240", 25, 8, "av1", "6", "webm", 150_000),
    ("av1_mkv_pattern_300kB", "pattern", "320x240", 25, 8, "av1", "6", "mkv", 300_000),
]

LONG = [
    ("x264_pattern_360p_30s", "pattern", "640x360", 25, 30, "x264", "veryfast", "mp4", 1_500_000),
    ("x264_mandel_480p_45s", "mandelbrot", "854x480", 25, 45, "x264", "veryfast", "mp4", 4_000_000),
    ("x264_cellauto_720p_20s", "cellauto", "1280x720", 25, 20, "x264", "veryfast", "mkv",
     6_000_000),
    ("x264_life_1080p_20s", "life", "1920x1080", 25, 20, "x264", "veryfast", "mp4", 5_000_000),
    ("x264_noisy_360p_90s", "noisy", "640x360", 25, 90, "x264", "veryfast", "mkv", 8_000_000),
    ("x265_pattern_720p_30s", "pattern", "1280x720", 25, 30, "x265", "ultrafast", "mp4",
     3_000_000),
    ("x265_mandel_360p_60s", "mandelbrot", "640x360", 25, 60, "x265", "ultrafast", "mkv",
     2_500_000),
    ("x265_noisy_1080p_20s", "noisy", "1920x1080", 25, 20, "x265", "ultrafast", "mp4",
     10_000_000),
    ("vp9_cellauto_360p_30s", "cellauto", "640x360", 25, 30, "vp9", "6", "webm", 3_000_000),
    ("vp9_pattern_720p_20s", "pattern", "1280x720", 25, 20, "vp9", "6", "webm", 2_000_000),
    ("vp9_life_480p_30s", "life", "854x480", 25, 30, "vp9", "6", "mkv", 1_500_000),
    ("av1_pattern_360p_20s", "pattern", "640x360", 25, 20, "av1", "8", "webm", 1_000_000),
    ("av1_mandel_360p_20s", "mandelbrot", "640x360", 25, 20, "av1", "8", "mkv", 1_500_000),
]

SETS = {"tests": TESTS, "bench": BENCH, "long": LONG}

ENCODERS = {"x264": "libx264", "x265": "libx265", "vp9": "libvpx-vp9", "av1": "libaom-av1"}
AUDIO = {"mp4": ("aac", "mp4"), "mkv": ("libopus", "matroska"), "webm": ("libopus", "webm")}


def run(args, **kw):
    return subprocess.run(args, stdin=subprocess.DEVNULL, capture_output=True, text=True, **kw)


def make_clip(ffmpeg, work, source, size, rate, seconds):
    video, audio = SOURCES[source]
    # The sources' text is in the name, so that a clip made before a source changed is not used.
    made_from = hashlib.sha256(f"{video}|{audio}".encode()).hexdigest()[:8]
    path = os.path.join(work, f"{source}-{size}-{rate}-{seconds}-{made_from}.mkv")
    if os.path.exists(path):
        return path
    fill = {"size": size, "rate": rate, "seconds": seconds}
    args = [ffmpeg, "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
            video.format(**fill)]
    # "encoded" is an input as a user has it: x264 and aac at ffmpeg's defaults.
    if audio:
        args += ["-f", "lavfi", "-i", audio.format(**fill), "-c:a",
                 "aac" if source == "encoded" else "flac"]
    # Small pictures losslessly, as the tests do; large ones nearly so, to keep the clips small.
    width = int(size.split("x")[0])
    if source == "encoded":
        args += ["-c:v", "libx264"]
    elif width <= 320:
        args += ["-c:v", "ffv1"]
    else:
        args += ["-c:v", "libx264", "-preset", "ultrafast", "-crf", "8"]
    partial = path + ".part.mkv"
    made = run(args + ["-t", str(seconds), partial])
    if made.returncode != 0:
        sys.exit(f"cannot make {path}: {made.stderr}")
    os.replace(partial, path)
    return path


def fit(exe, clip, out, codec, speed, cap, report):
    start = time.monotonic()
    done = run([exe, clip, "-o", out, "--max", f"{cap}B", "--video-codec", codec, "--speed", speed,
                "--force", "--report", report])
    wall = time.monotonic() - start
    with open(report) as f:
        r = json.load(f)
    return done.returncode, wall, r


def two_pass(ffmpeg, clip, out, codec, speed, container, r, scratch):
    """ffmpeg's classic two-pass run at quorvin-fit's first rate, at the picture it chose."""
    rate = str(r["first_bitrate_bps"])
    log = os.path.join(scratch, "pass")
    video = ["-c:v", ENCODERS[codec], "-b:v", rate]
    video += ["-preset", speed] if codec in ("x264", "x265") else ["-cpu-used", speed,
                                                                   "-row-mt", "1"]
    pic = r["picture"]
    filters = []
    if pic["frame_rate"] != pic["source_frame_rate"]:
        filters.append(f"fps={pic['frame_rate']}")
    if (pic["width"], pic["height"]) != (pic["source_width"], pic["source_height"]):
        filters.append(f"scale={pic['width']}:{pic['height']},setsar=1")
    if filters:
        video += ["-vf", ",".join(filters)]

    def passing(n):
        if codec == "x265":
            return video + ["-x265-params", f"pass={n}:stats={log}:log-level=error"]
        return video + ["-pass", str(n), "-passlogfile", log]

    base = [ffmpeg, "-nostdin", "-loglevel", "error", "-y", "-i", clip]
    start = time.monotonic()
    first = run(base + ["-an"] + passing(1) + ["-f", "null", "/dev/null"], cwd=scratch)
    audio_codec, muxer = AUDIO[container]
    second_args = base + passing(2)
    if r["audio_bytes"] > 0:
        second_args += ["-c:a", audio_codec, "-b:a", f"{r['audio_kbps']}k"]
    second = run(second_args + ["-f", muxer, out], cwd=scratch)
    wall = time.monotonic() - start
    if first.returncode != 0 or second.returncode != 0:
        return wall, None
    return wall, os.path.getsize(out)


def each(attempt, cap):
    """An attempt's fill at its height; one whose audio was made again shows pass 2's own fill,
    the audio's rates and the remuxed file's fill, kept or not."""
    trim = attempt.get("audio_trim")
    if not trim:
        return f"{attempt['fill']:.4f}@{attempt['height']}p"
    rates = trim["audio_kbps"]
    return (f"{trim['before_bytes'] / cap:.4f}@{attempt['height']}p"
            f">audio {rates['from']}-{rates['to']} kbit/s {trim['size_bytes'] / cap:.4f}"
            f"{'' if trim['kept'] else ' not kept'}")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--set", choices=[*SETS, "all"], default="tests")
    parser.add_argument("--fit", default=os.path.join(here, "..", "build", "bin", "quorvin-fit"))
    parser.add_argument("--ffmpeg", default=shutil.which("ffmpeg") or "ffmpeg")
    parser.add_argument("--work", default=os.path.join(tempfile.gettempdir(),
                                                       "quorvin-fit-figures"))
    parser.add_argument("--only", default="", help="a regular expression on the row names")
    parser.add_argument("--no-ffmpeg", action="store_true", help="skip ffmpeg's own run")
    parser.add_argument("--out", help="also write the lines here (TSV)")
    args = parser.parse_args()

    rows = [row for name in (SETS if args.set == "all" else [args.set]) for row in SETS[name]]
    rows = [row for row in rows if re.search(args.only, row[0])]
    os.makedirs(args.work, exist_ok=True)
    head = ("row\tcodec\tcap\tfirst\tencodes\tfill\tstopped\tfit_s\tffmpeg_fill\tffmpeg_s"
            "\tffmpeg_over\tattempts")
    lines = [head]
    print(head, flush=True)
    results = []
    for name, source, size, rate, seconds, codec, speed, container, cap in rows:
        clip = make_clip(args.ffmpeg, args.work, source, size, rate, seconds)
        with tempfile.TemporaryDirectory(dir=args.work) as scratch:
            out = os.path.join(scratch, f"fit.{container}")
            code, wall, r = fit(args.fit, clip, out, codec, speed, cap,
                                os.path.join(scratch, "report.json"))
            attempts = r.get("attempts", [])
            row = {"name": name, "codec": codec, "cap": cap, "code": code,
                   "first": attempts[0]["fill"] if attempts else 0,
                   "encodes": len(attempts),
                   "fill": r.get("fill", 0.0) if code == 0 else 0.0,
                   "stopped": r.get("stopped", "?"), "wall": wall,
                   "ff_fill": None, "ff_wall": None,
                   "each": ",".join(each(a, cap) for a in attempts),
                   "trims": [a["audio_trim"] for a in attempts if "audio_trim" in a]}
            if code == 0 and not args.no_ffmpeg:
                ff_wall, ff_size = two_pass(args.ffmpeg, clip,
                                            os.path.join(scratch, f"ffmpeg.{container}"), codec,
                                            speed, container, r, scratch)
                row["ff_wall"] = ff_wall
                row["ff_fill"] = ff_size / cap if ff_size else None
        results.append(row)
        ran = row["ff_wall"] is not None
        ff_fill = (f"{row['ff_fill']:.4f}" if row["ff_fill"] is not None
                   else "failed" if ran else "-")
        ff_wall = f"{row['ff_wall']:.1f}" if ran else "-"
        ff_over = ("yes" if row["ff_fill"] > 1 else "no") if row["ff_fill"] is not None else "-"
        line = (f"{name}\t{codec}\t{cap}\t{row['first']:.4f}\t{row['encodes']}\t"
                f"{row['fill']:.4f}\t{row['stopped']}\t{wall:.1f}\t{ff_fill}\t{ff_wall}\t"
                f"{ff_over}\t{row['each']}")
        lines.append(line)
        print(line, flush=True)

    def summary(label, group):
        if not group:
            return
        fills = [g["fill"] for g in group if g["code"] == 0] or [0.0]
        done = [g for g in group if g["ff_wall"] is not None]
        fit_s = sum(g["wall"] for g in done)
        ff_s = sum(g["ff_wall"] for g in done)
        over = sum(1 for g in done if g["ff_fill"] is not None and g["ff_fill"] > 1)
        broke = sum(1 for g in done if g["ff_fill"] is None)
        at_once = sum(1 for g in group if g["code"] == 0 and g["encodes"] == 1)
        failed = sum(1 for g in group if g["code"] != 0)
        fitted = [g for g in group if g["code"] == 0]
        per_fitted = statistics.mean(g["encodes"] for g in fitted) if fitted else 0
        text = (f"# {label}: {len(group)} files, {failed} failed, "
                f"{statistics.mean(g['encodes'] for g in group):.2f} encodes of pass 2 per "
                f"file ({per_fitted:.2f} for those that fit), {at_once} kept at once, "
                f"median fill {statistics.median(fills):.4f}, lowest {min(fills):.4f} "
                f"(of those that fit)")
        trims = [t for g in group for t in g["trims"]]
        if trims:
            kept = sum(t["kept"] for t in trims)
            text += (f"; audio made again for {len(trims)} attempts, kept {kept}, "
                     f"{sum(t['seconds'] for t in trims):.1f} s")
        if done:
            text += (f"; wall {fit_s:.1f} s against ffmpeg's {ff_s:.1f} s "
                     f"({100 * (fit_s / ff_s - 1):+.0f} %), ffmpeg over the cap in {over} of "
                     f"{len(done)}, failed in {broke}")
        lines.append(text)
        print(text, flush=True)

    for codec in ENCODERS:
        summary(codec, [g for g in results if g["codec"] == codec])
    summary("all", results)
    if args.out:
        with open(args.out, "w") as f:
            f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
