#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The first attempt's file under other encoder options: what quorvin-fit's first pass 2 would
make if it gave the encoder more or other options.

For each clip of a set (the sets of fit-figures.py, and `survey`: ten av1 clips of 5 and 10 s),
quorvin-fit runs one attempt (--attempts 1) to give the rates it really asks of pass 1 and of
the first pass 2, and --dry-run gives its ffmpeg command lines. Then, for each --variant, the
audio is encoded once and pass 1 and pass 2 run again at those rates with the variant's options
added to both passes; the line
shows each file against the cap, and the seconds of pass 1 + pass 2. The window is 97-100 % of
the cap by default. Sizes are deterministic; times are of a shared machine.

A variant is NAME=OPTIONS: ffmpeg output options for the video, split at spaces.
"-x264-params K=V" and "-x265-params K=V" are joined to the parameters quorvin-fit already
gives; "rate=F" scales the rate by F.

  tools/fit-options.py --set bench --only av1 --variant 'lag10=-lag-in-frames 10'
  tools/fit-options.py --set tests --only X264 --variant 'full=-fastfirstpass 0' \\
      --variant 'nombtree=-x264-params mbtree=0'
"""

import argparse
import importlib.util
import json
import os
import re
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # fit-figures.py is loaded by its path: no cache left in tools/
_spec = importlib.util.spec_from_file_location("figures", os.path.join(HERE, "fit-figures.py"))
figures = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(figures)

SURVEY = []
for _source, _tag in [("pattern", "testsrc2"), ("mandelbrot", "mandel"), ("cellauto", "cellauto"),
                      ("noisy", "noisy"), ("life", "life")]:
    SURVEY.append((f"av1_{_tag}_240p_5s", _source, "320x240", 25, 5, "av1", "8", "webm", 120_000))
    SURVEY.append((f"av1_{_tag}_360p_10s", _source, "640x360", 25, 10, "av1", "6", "mkv",
                   600_000))
SETS = {**figures.SETS, "survey": SURVEY}
JOINED = ("-x264-params", "-x265-params")


def parse_variant(text):
    name, _, options = text.partition("=")
    if not name or not options:
        sys.exit(f"a variant is NAME=OPTIONS: {text}")
    words = options.split()
    rate = 1.0
    kept = []
    for word in words:
        if word.startswith("rate="):
            rate = float(word[len("rate="):])
        else:
            kept.append(word)
    return name, kept, rate


def with_variant(args, options, bps):
    """quorvin-fit's command line, to run in the scratch folder, at `bps`, with `options` added."""
    out = []
    for word in args:
        # The dry run names its private folder TMP; the runs here use `scratch` itself.
        word = re.sub(r"^file:.*TMP/", "file:", word).replace("TMP/", "")
        out.append(word)
    out[out.index("-b:v") + 1] = str(bps)
    extra = list(options)
    for key in JOINED:
        while key in extra:
            at = extra.index(key)
            if key in out:
                out[out.index(key) + 1] += ":" + extra[at + 1]
            del extra[at:at + 2]
    at = out.index("-c:v") + 2
    out[at:at] = extra
    return out


def run_row(row, exe, work, variants):
    name, source, size, rate, seconds, codec, speed, container, cap = row
    clip = figures.make_clip("ffmpeg", work, source, size, rate, seconds)
    results = {}
    with tempfile.TemporaryDirectory(dir=work) as scratch:
        out = os.path.join(scratch, f"out.{container}")
        report = os.path.join(scratch, "report.json")
        common = [exe, clip, "-o", out, "--max", f"{cap}B", "--video-codec", codec, "--speed",
                  speed, "--force"]
        figures.run(common + ["--attempts", "1", "--report", report], cwd=scratch)
        with open(report) as f:
            report_of = json.load(f)
        first = report_of["attempts"][0]
        dry = figures.run(common + ["--dry-run"], cwd=scratch)
        lines = [line.split(" ") for line in (dry.stdout + dry.stderr).splitlines()
                 if line.split(" ")[0].endswith("ffmpeg")]
        if len(lines) == 3:
            audio = [re.sub(r"^file:.*TMP/", "file:", w) for w in lines[0]]
            subprocess.run(audio, cwd=scratch, capture_output=True, check=True)
        pass1, pass2 = lines[-2], lines[-1]
        for vname, options, scale in variants:
            # Pass 1 runs at the planned rate, pass 2 at the first attempt's (x265's asks more).
            planned = int(report_of["first_bitrate_bps"] * scale)
            asked = int(first["bitrate_bps"] * scale)
            start = time.monotonic()
            one = figures.run(with_variant(pass1, options, planned), cwd=scratch)
            middle = time.monotonic()
            two = figures.run(with_variant(pass2, options, asked), cwd=scratch)
            end = time.monotonic()
            made = [f for f in os.listdir(scratch) if f.startswith("attempt-1")]
            if one.returncode or two.returncode or not made:
                results[vname] = f"failed: {(one.stderr + two.stderr).strip()[-200:]}"
                continue
            path = os.path.join(scratch, made[0])
            results[vname] = (f"{100 * os.path.getsize(path) / cap:.1f} % "
                              f"({middle - start:.1f}+{end - middle:.1f} s)")
            os.remove(path)
    return name, 100 * first["size_bytes"] / cap, results


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--set", choices=[*SETS, "all"], default="tests")
    parser.add_argument("--fit", default=os.path.join(HERE, "..", "build", "bin", "quorvin-fit"))
    parser.add_argument("--work", default=os.path.join(tempfile.gettempdir(),
                                                       "quorvin-fit-figures"))
    parser.add_argument("--only", default="", help="a regular expression on the row names")
    parser.add_argument("--variant", action="append", default=[], help="NAME=OPTIONS")
    parser.add_argument("--jobs", type=int, default=2, help="rows run side by side")
    args = parser.parse_args()
    variants = [parse_variant(v) for v in ["as-is=rate=1"] + args.variant]
    rows = [row for name in (SETS if args.set == "all" else [args.set]) for row in SETS[name]]
    rows = [row for row in rows if re.search(args.only, row[0])]
    os.makedirs(args.work, exist_ok=True)
    print("\t".join(["row", "quorvin-fit"] + [v[0] for v in variants]), flush=True)
    with ThreadPoolExecutor(max(1, args.jobs)) as pool:
        for name, fill, results in pool.map(
                lambda row: run_row(row, os.path.abspath(args.fit), args.work, variants), rows):
            print("\t".join([name, f"{fill:.1f} %"] + [results[v[0]] for v in variants]),
                  flush=True)


if __name__ == "__main__":
    main()
