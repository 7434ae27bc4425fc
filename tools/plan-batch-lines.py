#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes seeded random lines for `quorvin-calc plan --batch`, to time it on.

  plan-batch-lines.py [--lines N] [--container C|mixed] [--layout random|one] > LINES

--layout one keeps one frame rate and one set of tracks (23.976 fps, AC-3 448 and AAC 128
kbit/s) and varies the target and the running time, as a search over running times does;
random varies everything. Time it with
  time build/bin/quorvin-calc plan --batch < LINES > /dev/null
"""

import argparse
import random

CONTAINERS = ["mp4", "mkv", "webm", "avi", "ts", "m2ts", "none"]
CODECS = ["aac", "opus", "mp3", "ac3", "eac3", "flac", "pcm"]
TARGETS = ["700MiB", "dvd-5", "4.7GB", "1GB", "bd-25", "200MB"]
RATES = ["23.976", "25", "29.97", "50", "59.94", "24"]


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--lines", type=int, default=100000)
    parser.add_argument("--container", default="mixed", choices=CONTAINERS + ["mixed"])
    parser.add_argument("--layout", default="random", choices=["random", "one"])
    parser.add_argument("--seed", type=int, default=20)
    args = parser.parse_args()
    pick = random.Random(args.seed)
    for _ in range(args.lines):
        container = pick.choice(CONTAINERS) if args.container == "mixed" else args.container
        seconds = pick.randint(60, 3 * 3600)
        if args.layout == "one":
            audio, rate = "448:ac3,128:aac", "23.976"
        else:
            tracks = [f"{pick.choice([64, 96, 128, 192, 448])}:{pick.choice(CODECS)}"
                      for _ in range(pick.randint(0, 3))]
            audio, rate = ",".join(tracks) or "-", pick.choice(RATES)
        print(f"{pick.choice(TARGETS)}\t{seconds}\t{audio}\t{container}\t{rate}")


if __name__ == "__main__":
    main()
