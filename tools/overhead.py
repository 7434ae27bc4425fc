#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Measures what ffmpeg's muxers add to the streams they are given.

  overhead.py calibrate [--out TABLE] [--container C ...]
                                        mux the calibration grid (of the containers named, the
                                        table keeping its other rows), write the measured table
  overhead.py fit TABLE                 fit the model's constants to a table, print them and the
                                        errors of the model and of other tools' constants
  overhead.py check QUORVIN_CALC        mux at frame rates and running times the calibration did
                                        not use, and a few rows of the matrix, and check
                                        `quorvin-calc plan --solve size` against the real files
                                        within 0.2 % (a CTest test)
  overhead.py matrix [--out TABLE] [--container C ...]
                                        mux the matrix (every container with every audio codec
                                        ffmpeg puts in it, 10 to 120 fps, 3 s to 2 h, 0 to 4
                                        tracks, 100 kbit/s to 20 Mbit/s), write its table
                                        (tools/overhead-matrix.tsv)
  overhead.py compare TABLE QUORVIN_CALC
                                        each row's planned size against the real file, and the
                                        worst error each way per container

The streams are small real encodes of synthetic sources (ffmpeg's test pattern and a sine), made
once, kept in NUT (whose time bases are exact, so a 30 fps source carries no millisecond
rounding into the muxer) and then stream-copied in a loop (`-stream_loop -1 ... -t D -c copy`) to any running time,
so a two-hour file takes seconds. Overhead is the file's size less the bytes of the packets the
muxer was handed, counted from ffmpeg's framecrc listing of the very same copy; ffprobe's sum of
the packets in the finished file is recorded beside it (it differs where the muxer rewrites the
streams, as MPEG-TS does with H.264 start codes and AAC's ADTS headers, which the plan must count
as overhead).
"""

import argparse
import concurrent.futures
import fractions
import json
import math
import os
import shutil
import subprocess
import sys
import tempfile

SOURCE_SECONDS = 12
VIDEO_KBPS = 200  # frames of about 1 KB, so that the overhead is a large share of each file
HIGH_VIDEO_KBPS = 6000
SAMPLE_RATE = 48000

# What each container holds in the calibration: its video codec and its audio codecs in the
# order tracks are added.
CONTAINERS = {
    "mp4": ("h264", ["aac", "ac3", "aac", "mp3"]),
    "mkv": ("h264", ["aac", "ac3", "opus", "flac"]),
    "webm": ("vp9", ["opus", "opus", "opus", "opus"]),
    "avi": ("mpeg4", ["mp3", "ac3", "mp3", "ac3"]),
    "ts": ("h264", ["aac", "ac3", "mp3", "aac"]),
}
EXTENSIONS = {"mp4": "mp4", "mkv": "mkv", "webm": "webm", "avi": "avi", "ts": "ts", "m2ts": "m2ts"}
# What ffmpeg is told beyond the file's name.
MUXER_OPTIONS = {"m2ts": ["-f", "mpegts", "-mpegts_m2ts_mode", "1"]}
VIDEO_CODECS = {"mp4": "h264", "mkv": "h264", "webm": "vp9", "avi": "mpeg4", "ts": "h264",
                "m2ts": "h264"}

AUDIO = {  # encoder, bit rate, samples per frame (as the plan counts them)
    "aac": ("aac", "96k", 1024),
    "ac3": ("ac3", "192k", 1536),
    "eac3": ("eac3", "192k", 1536),
    "opus": ("libopus", "96k", 960),
    "mp3": ("libmp3lame", "128k", 1152),
    "flac": ("flac", None, 4608),
    "pcm": ("pcm_s16le", None, 1024),
}

CALIBRATION_RATES = ["24000/1001", "25", "30", "50", "60"]
CALIBRATION_SECONDS = [10, 60, 600, 2400, 7200]
CALIBRATION_TRACKS = [0, 1, 2, 3, 4]

TABLE_COLUMNS = ["container", "fps", "seconds", "video_kbps", "audio", "file_bytes", "payload_bytes",
                 "probed_payload_bytes", "video_packets", "audio_packets", "stream_bytes",
                 "overhead_bytes"]


def run(args, **kwargs):
    return subprocess.run(args, check=True, capture_output=True, text=True, **kwargs).stdout


def ffmpeg(*args):
    return run(["ffmpeg", "-nostdin", "-hide_banner", "-v", "error", "-y", *args])


class Sources:
    """The short encodes that every mux loops, made on first use."""

    def __init__(self, directory):
        self.directory = directory

    def video(self, codec, fps, kbps=VIDEO_KBPS):
        name = os.path.join(self.directory,
                            f"video-{codec}-{fps.replace('/', '_')}-{kbps}.nut")
        if os.path.exists(name):
            return name
        rate = fractions.Fraction(fps)
        gop = str(round(5 * rate))  # a keyframe every 5 s, as encoders' defaults give
        encoder = {
            "h264": ["-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p"],
            "vp9": ["-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8"],
            "mpeg4": ["-c:v", "mpeg4", "-bf", "0"],
        }[codec]
        size = "160x90" if kbps <= VIDEO_KBPS else "640x360" if kbps <= 3000 else "1280x720"
        ffmpeg("-f", "lavfi", "-i", f"testsrc2=size={size}:rate={fps}", "-t",
               str(SOURCE_SECONDS), *encoder, "-b:v", f"{kbps}k", "-g", gop, name)
        return name

    def audio(self, codec, sample_rate=SAMPLE_RATE):
        encoder, bitrate, _ = AUDIO[codec]
        name = os.path.join(self.directory, f"audio-{codec}-{sample_rate}.nut")
        if os.path.exists(name):
            return name
        rate = ["-b:a", bitrate] if bitrate else []
        ffmpeg("-f", "lavfi", "-i", f"sine=frequency=440:sample_rate={sample_rate}", "-t",
               str(SOURCE_SECONDS), "-ac", "2", "-c:a", encoder, *rate, name)
        return name


def track_codec(track):
    """'mp3' or 'mp3@44100': the codec and the sample rate of a track."""
    codec, _, rate = track.partition("@")
    return codec, int(rate or SAMPLE_RATE)


def ts_packets_by_kind(path):
    """'video,audio,tables': an MPEG-TS file's packets by what they carry (ffmpeg's PIDs: 0 the
    PAT, 17 the SDT, 4096 the PMT, 256 the video, then the audio)."""
    size = 192 if path.endswith(".m2ts") else 188
    video = audio = tables = 0
    with open(path, "rb") as stream:
        data = stream.read()
    for start in range(size - 188, len(data), size):
        pid = ((data[start + 1] & 0x1F) << 8) | data[start + 2]
        if pid in (0, 17, 4096):
            tables += 1
        elif pid == 256:
            video += 1
        else:
            audio += 1
    return f"{video},{audio},{tables}"


def mux(sources, directory, container, fps, seconds, tracks, kbps=VIDEO_KBPS):
    """One file of the calibration, its tracks the container's first codecs: a table row."""
    return mux_tracks(sources, directory, container, fps, seconds,
                      CONTAINERS[container][1][:tracks], kbps)


def mux_tracks(sources, directory, container, fps, seconds, codecs, kbps):
    """One file of the given audio tracks ('aac', 'mp3@44100'): returns a table row."""
    inputs = ["-stream_loop", "-1", "-i", sources.video(VIDEO_CODECS[container], fps, kbps)]
    maps = ["-map", "0:v"]
    for index, track in enumerate(codecs, start=1):
        inputs += ["-stream_loop", "-1", "-i", sources.audio(*track_codec(track))]
        maps += ["-map", f"{index}:a"]
    copy = [*inputs, *maps, "-t", str(seconds), "-c", "copy"]
    out = os.path.join(directory, f"{container}-{fps.replace('/', '_')}-{seconds}-"
                       f"{'_'.join(codecs) or 'none'}-{kbps}.{EXTENSIONS[container]}")
    ffmpeg(*copy, *MUXER_OPTIONS.get(container, []), out)
    file_bytes = os.path.getsize(out)
    # The packets as handed to the muxer: the same copy, listed by framecrc.
    listing = ffmpeg(*copy, "-f", "framecrc", "-")
    packets = [0] * (1 + len(codecs))
    sizes = [0] * (1 + len(codecs))
    for line in listing.splitlines():
        if line.startswith("#") or not line.strip():
            continue
        fields = [field.strip() for field in line.split(",")]
        packets[int(fields[0])] += 1
        sizes[int(fields[0])] += int(fields[4])
    payload = sum(sizes)
    probed = run(["ffprobe", "-v", "error", "-show_entries", "packet=size", "-of", "csv=p=0",
                  out])
    probed_payload = sum(int(line.strip().rstrip(",")) for line in probed.split()
                         if line.strip().rstrip(","))
    packets_by_kind = ts_packets_by_kind(out) if container in ("ts", "m2ts") else ""
    os.remove(out)
    return {
        "ts_packets": packets_by_kind,
        "container": container, "fps": fps, "seconds": str(seconds), "video_kbps": kbps,
        "audio": ",".join(codecs) or "-", "file_bytes": file_bytes, "payload_bytes": payload,
        "probed_payload_bytes": probed_payload, "video_packets": packets[0],
        "audio_packets": sum(packets[1:]), "overhead_bytes": file_bytes - payload,
        "stream_bytes": ",".join(str(size) for size in sizes),
    }


# MPEG-TS's overhead is its packets, counted, but for each frame's stuffing, which can only be
# expected: half a packet, as it comes out on frames of a few KB. At 200 kbit/s and 50 or 60 fps
# many frames fit in one packet and leave more, so its grid runs at a bit rate of ordinary use.
GRID_KBPS = {"ts": 1000}


def calibration_grid(containers=CONTAINERS):
    for container in containers:
        kbps = GRID_KBPS.get(container, VIDEO_KBPS)
        for fps in CALIBRATION_RATES:
            for seconds in CALIBRATION_SECONDS:
                yield container, fps, seconds, 1, kbps
        for tracks in CALIBRATION_TRACKS:
            if tracks != 1:
                for seconds in (60, 600, 7200):
                    yield container, "25", seconds, tracks, kbps
        # A high bit rate, where what grows with the stream's bytes shows apart from the frames.
        for seconds in (600, 3600):
            yield container, "25", seconds, 1, HIGH_VIDEO_KBPS


def read_table(path):
    with open(path) as table:
        lines = [line.rstrip("\n") for line in table if not line.startswith("#")]
    header = lines[0].split("\t")
    return [dict(zip(header, line.split("\t"))) for line in lines[1:] if line]


def write_table(rows, path, columns=TABLE_COLUMNS):
    with open(path, "w") as table:
        table.write("# Measured by tools/overhead.py calibrate with " +
                    run(["ffmpeg", "-version"]).splitlines()[0] + "\n")
        table.write("# overhead_bytes = file_bytes - payload_bytes (the packets handed to the "
                    "muxer)\n")
        table.write("\t".join(columns) + "\n")
        for row in rows:
            table.write("\t".join(str(row[column]) for column in columns) + "\n")


# The model, as plan/src/overhead.cpp computes it: counts rounded up from the running time.
def model_counts(row):
    seconds = fractions.Fraction(row["seconds"])
    video = math.ceil(seconds * fractions.Fraction(row["fps"]))
    audio = 0
    if row["audio"] != "-":
        for codec in row["audio"].split(","):
            audio += math.ceil(seconds * SAMPLE_RATE / AUDIO[codec][2])
    return seconds, video, audio


CHUNK_WINDOW_PACKETS = 4000


def mp4_chunks(row):
    """Chunks and sample-to-chunk entries of an MP4, counted as plan/src/mp4_chunks.cpp does."""
    seconds = fractions.Fraction(row["seconds"])
    fps = fractions.Fraction(row["fps"])
    periods = [1 / fps]
    per_second = math.ceil(fps)
    if row["audio"] != "-":
        for codec in row["audio"].split(","):
            periods.append(fractions.Fraction(AUDIO[codec][2], SAMPLE_RATE))
            per_second += math.ceil(fractions.Fraction(SAMPLE_RATE, AUDIO[codec][2]))
    cap_ms = max(1, min(CHUNK_WINDOW_PACKETS * 1000 // per_second, 60000))
    whole = seconds * 1000 <= cap_ms
    window = seconds if whole else fractions.Fraction(cap_ms, 1000)
    limits = [math.ceil(window / period) for period in periods]
    following = [0] * len(periods)
    last_run = [0] * len(periods)
    chunks = runs = 0
    current, run = None, 0
    while True:
        open_streams = [s for s in range(len(periods)) if following[s] < limits[s]]
        if not open_streams:
            break
        pick = min(open_streams, key=lambda s: (following[s] * periods[s], s))
        if pick != current:
            if current is not None:
                chunks += 1
                if run != last_run[current]:
                    runs += 1
                    last_run[current] = run
            current, run = pick, 0
        run += 1
        following[pick] += 1
    if current is not None:
        chunks += 1
        if run != last_run[current]:
            runs += 1
    if not whole:
        chunks = math.ceil(fractions.Fraction(chunks * 1000) * seconds / cap_ms)
        runs = math.ceil(fractions.Fraction(runs * 1000) * seconds / cap_ms)
    return chunks, runs


MP4_AUDIO_FRAME_MILLI = 4000  # a sample size entry; audio has no composition offsets
# Codecs whose frames all have one size, so MP4 lists no size per frame. The plan counts MP3 as
# varying (at 44.1 kHz its frames differ by a padding byte); at the 48 kHz of the calibration they
# do not, so the fit takes the table as it is.
FIXED_FRAME_SIZE = {"ac3", "eac3", "pcm"}
FIXED_FRAME_SIZE_AT_48K = FIXED_FRAME_SIZE | {"mp3"}


# MPEG-TS as ffmpeg 5.1's muxer packs it (its defaults, measured on its files): 188-byte packets
# of 4 header bytes; one PES a video frame; audio frames gathered into PES of at most 2930 bytes;
# a PES starts a packet and its last packet is filled with stuffing.
TS_PACKET = 188
TS_PAYLOAD = 184
TS_AUDIO_PES_PAYLOAD = 2930
TS_AUDIO_PES_HEADER = 16  # 14 of PES header (a PTS) and 2 of adaptation field (random access)
TS_VIDEO_FRAME = 6 + 19  # an access unit delimiter and a PES header with PTS and DTS
TS_PCR = 8  # an adaptation field with a PCR
TS_ADTS = 7  # AAC frames are given their ADTS headers
TS_FRAME_HEADER = {"aac": TS_ADTS, "opus": 4, "pcm": 3}  # and Opus its control header
TS_TABLE_PERIOD = fractions.Fraction(1, 10)  # PAT and PMT
TS_SDT_PERIOD = fractions.Fraction(1, 2)
TS_PCR_PERIOD = fractions.Fraction(1, 10)  # the largest whole number of frames within it


def ts_audio_packets(frames, stream_bytes, codec):
    """Packets of one audio track: frames gathered while they fit in one PES."""
    return ts_audio(frames, stream_bytes, codec)[0]


def ts_audio(frames, stream_bytes, codec):
    """Packets and PES of one audio track: frames gathered while they fit in one PES."""
    if frames == 0:
        return 0, 0, 0
    frame = fractions.Fraction(stream_bytes, frames) + TS_FRAME_HEADER.get(codec, 0)
    per_pes = max(1, math.floor(TS_AUDIO_PES_PAYLOAD / frame))
    if codec == "opus":
        per_pes = min(per_pes, 5)  # at most 120 ms of Opus a PES
    pes = math.ceil(fractions.Fraction(frames, per_pes))
    full = math.ceil((per_pes * frame + TS_AUDIO_PES_HEADER) / TS_PAYLOAD)
    last = math.ceil(((frames - (pes - 1) * per_pes) * frame + TS_AUDIO_PES_HEADER) / TS_PAYLOAD)
    spill = math.ceil(pes / 5) if codec == "opus" else 0  # Opus's PES of varying size
    return (pes - 1) * full + last + spill, pes, per_pes


def ts_table_repeats(seconds, fps, period, video_frames, audio_pes):
    """A table sent before any PES that finds it due, never less often than by the video's."""
    by_video = ts_repeats(seconds, fps, period)
    if audio_pes == 0:
        return by_video
    twice = 2 * (video_frames + audio_pes)
    per_second = round(1 / period)
    by_all = math.ceil(seconds * per_second * twice / (twice + per_second * seconds)) + 1
    return max(by_video, by_all)


TS_FRAME_STUFFING = 100  # a frame's last packet's expected stuffing
TS_SMALL_FRAME_SPILL = fractions.Fraction(6, 100)  # of what frames fall short of two packets


def ts_repeats(seconds, fps, period):
    """A table or PCR that is due again `period` after the last, sent with the next video frame."""
    if fps == 0:
        return math.ceil(seconds / period)
    step = fractions.Fraction(math.ceil(period * fps), fps)
    return math.ceil(seconds / step) + 1


def ts_overhead(row, packet=TS_PACKET):
    seconds, video, _ = model_counts(row)
    fps = fractions.Fraction(row["fps"])
    sizes = [int(size) for size in row["stream_bytes"].split(",")]
    packets = 0
    audio_pes = 0
    if row["audio"] != "-":
        for track, size in zip(row["audio"].split(","), sizes[1:]):
            codec, rate = track_codec(track)
            frames = math.ceil(seconds * rate / AUDIO[codec][2])
            track_packets, track_pes, per_pes = ts_audio(frames, size, codec)
            packets += track_packets
            # Only a PES that gathers for less than a video frame can find the tables due.
            if per_pes * fractions.Fraction(AUDIO[codec][2], rate) < 1 / fps:
                audio_pes += track_pes
    pcr_frames = max(1, math.floor(TS_PCR_PERIOD * fps))
    pcrs = math.ceil(fractions.Fraction(video, pcr_frames))
    video_pes = sizes[0] + video * TS_VIDEO_FRAME + pcrs * TS_PCR
    spill = (2 * TS_PAYLOAD * video - video_pes) * 6 // 100 if video_pes < 2 * TS_PAYLOAD * video \
        else 0
    packets += math.ceil(fractions.Fraction(video_pes + TS_FRAME_STUFFING * video + spill,
                                            TS_PAYLOAD))
    packets += 2 * ts_table_repeats(seconds, fps, TS_TABLE_PERIOD, video, audio_pes) + \
        ts_table_repeats(seconds, fps, TS_SDT_PERIOD, video, audio_pes)
    if packet != TS_PACKET:
        packets = math.ceil(packets / 32) * 32  # M2TS ends on an aligned unit of 32 packets
    return packet * packets - sum(sizes)


def known_bytes(container, row, fixed=FIXED_FRAME_SIZE):
    """The terms whose cost per entry the format fixes: MP4's chunk offsets, chunk runs and the
    audio's sample sizes. The video's cost per frame (a sample size and the composition offsets
    of B-frames) depends on the encoder's frame types, so it is fitted."""
    if container == "ts":
        return ts_overhead(row)
    if container == "m2ts":
        return ts_overhead(row, TS_PACKET + 4)
    if container != "mp4":
        return 0
    chunks, runs = mp4_chunks(row)
    offset = 8 if int(row["payload_bytes"]) >= 1 << 32 else 4
    seconds = fractions.Fraction(row["seconds"])
    listed = sum(math.ceil(seconds * SAMPLE_RATE / AUDIO[codec][2])
                 for codec in row["audio"].split(",") if codec != "-"
                 and codec not in fixed)
    return offset * chunks + 12 * runs + MP4_AUDIO_FRAME_MILLI * listed / 1000


def features(container, row):
    seconds, video, audio = model_counts(row)
    tracks = 1 + (0 if row["audio"] == "-" else len(row["audio"].split(",")))
    columns = [1.0, float(tracks), float(seconds), float(video), float(audio)]
    if container == "mp4":
        columns[4] = 0.0  # known: MP4_AUDIO_FRAME_MILLI
    return columns


def solve(matrix, vector):
    """Gaussian elimination with partial pivoting."""
    size = len(vector)
    rows = [list(matrix[i]) + [vector[i]] for i in range(size)]
    for column in range(size):
        pivot = max(range(column, size), key=lambda r: abs(rows[r][column]))
        rows[column], rows[pivot] = rows[pivot], rows[column]
        for r in range(size):
            if r != column:
                factor = rows[r][column] / rows[column][column]
                rows[r] = [a - factor * b for a, b in zip(rows[r], rows[column])]
    return [rows[i][size] / rows[i][i] for i in range(size)]


def fit(rows, container):
    """Least squares on the overhead, each row weighted by 1/overhead: relative errors count."""
    picked = [row for row in rows if row["container"] == container]
    x = [features(container, row) for row in picked]
    y = [float(int(row["overhead_bytes"]) - known_bytes(container, row, FIXED_FRAME_SIZE_AT_48K))
         for row in picked]
    w = [1.0 / max(value, 1.0) ** 2 for value in y]
    active = [i for i in range(len(x[0])) if any(row[i] for row in x)]
    normal = [[sum(w[k] * x[k][i] * x[k][j] for k in range(len(x))) for j in active]
              for i in active]
    right = [sum(w[k] * x[k][i] * y[k] for k in range(len(x))) for i in active]
    coefficients = [0.0] * len(x[0])
    for i, value in zip(active, solve(normal, right)):
        coefficients[i] = value
    # In thousandths of a byte, as the model keeps them.
    return [round(c * 1000) for c in coefficients], picked


def predicted(container, row, milli):
    value = sum(m * f for m, f in zip(milli, features(container, row))) / 1000
    return max(0, math.ceil(value + known_bytes(container, row)))


def peer_estimate(row, per_frame):
    _, video, audio = model_counts(row)
    return per_frame * (video + audio)


def report(path):
    rows = read_table(path)
    print("container\tfixed_mB\tper_track_mB\tper_second_mB\tper_video_frame_mB"
          "\tper_audio_frame_mB\tpayload_mB_per_1000B (mp4 adds its tables' entries: 4 B a "
          "chunk, 12 B a chunk run, 4 B an audio frame of varying size; ts adds its 188-byte "
          "packets as counted by ts_overhead, so its terms are what the count leaves)")
    results = {}
    for container in CONTAINERS:
        milli, picked = fit(rows, container)
        results[container] = (milli, picked)
        shown = milli + [0] * (6 - len(milli))
        print(container + "\t" + "\t".join(str(m) for m in shown))
    print()
    print("container\tworst_error_B\tworst_error_%_of_overhead\tworst_error_%_of_file")
    for container, (milli, picked) in results.items():
        worst = max(picked, key=lambda r: abs(predicted(container, r, milli) -
                                              int(r["overhead_bytes"])))
        error = predicted(container, worst, milli) - int(worst["overhead_bytes"])
        print(f"{container}\t{error}\t"
              f"{100 * abs(error) / max(1, int(worst['overhead_bytes'])):.2f}\t"
              f"{100 * abs(error) / int(worst['file_bytes']):.4f}")
        relative = max(abs(predicted(container, r, milli) - int(r["overhead_bytes"])) /
                       max(1, int(r["overhead_bytes"])) for r in picked)
        print(f"  worst relative to its own overhead: {100 * relative:.2f} %")
    print()
    print("other tools' constants on the same table (error in % of the measured overhead, "
          "low .. high)")
    peers = [("6 B/frame", 6.0, ["mp4", "mkv"]), ("13 B/frame x 1.024", 13 * 1.024, ["mp4", "mkv"]),
             ("14 B/frame x 1.024", 14 * 1.024, ["mp4", "mkv"]), ("24 B/frame", 24.0, ["avi"])]
    for label, per_frame, containers in peers:
        for container in containers:
            picked = results[container][1]
            errors = [100 * (peer_estimate(r, per_frame) - int(r["overhead_bytes"])) /
                      int(r["overhead_bytes"]) for r in picked]
            print(f"{label}\t{container}\t{min(errors):+.1f} .. {max(errors):+.1f} "
                  f"(worst {max(errors, key=abs):+.1f})")


def calibrate(out, containers):
    """Measures the grid of the containers named (all when none are), keeping the table's rows of
    the others."""
    kept = [row for row in read_table(out) if row["container"] not in containers] \
        if containers and os.path.exists(out) else []
    work = tempfile.mkdtemp(prefix="quorvin-overhead-")
    try:
        sources = Sources(work)
        grid = list(calibration_grid(containers or CONTAINERS))
        # Sources first, one at a time, then the muxes in parallel.
        for container, fps, _, tracks, kbps in grid:
            sources.video(CONTAINERS[container][0], fps, kbps)
            for codec in CONTAINERS[container][1]:
                sources.audio(codec)
        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            rows = list(pool.map(lambda cell: mux(sources, work, *cell), grid))
        order = list(CONTAINERS)
        write_table(sorted(kept + rows, key=lambda row: order.index(row["container"])), out)
    finally:
        shutil.rmtree(work)


# Frame rates and running times that the calibration did not use. MPEG-TS pads each frame's last
# packet by what the frame's size leaves, which the plan can only expect to be half a packet: at
# 200 kbit/s that guess is a large share of a frame of 1 KB (up to 0.2 % of the file either way),
# so its check runs at a bit rate of ordinary use.
CHECK_TS_KBPS = 1000
CHECK_CELLS = [(container, fps, seconds, tracks, CHECK_TS_KBPS if container == "ts" else VIDEO_KBPS)
               for container, tracks in (("mp4", 1), ("mkv", 2), ("webm", 1), ("ts", 2))
               for fps in ("24", "30000/1001") for seconds in ("45", "1234.5")]
TOLERANCE = 0.002


# The matrix: what the calibration did not see, in every container and with every audio codec
# that ffmpeg 5.1 puts in it (its MP4 takes no FLAC and no PCM, and fails on E-AC-3 copied from
# its own encoder; WebM takes Opus alone).
MATRIX_CODECS = {
    "mp4": ["aac", "ac3", "mp3", "opus"],
    "mkv": ["aac", "ac3", "opus", "mp3", "eac3", "flac", "pcm"],
    "webm": ["opus"],
    "avi": ["mp3", "ac3", "aac", "eac3", "flac", "pcm"],
    "ts": ["aac", "ac3", "mp3", "eac3", "opus", "flac", "pcm"],
    "m2ts": ["ac3", "aac", "eac3", "mp3", "opus", "flac", "pcm"],
}
MATRIX_RATES = ["10", "12", "15", "24000/1001", "30000/1001", "48", "60000/1001", "120"]


def rotated(codecs, start, count):
    return [codecs[(start + i) % len(codecs)] for i in range(count)]


def matrix_cells():
    """(container, fps, seconds, audio tracks, video kbps) of every row of the matrix."""
    for container, codecs in MATRIX_CODECS.items():
        first = codecs[0]
        for index, fps in enumerate(MATRIX_RATES):
            yield container, fps, "47", rotated(codecs, index, 1), 1000
        for fps in ("12", "120"):
            yield container, fps, "47", [first], 100
            yield container, fps, "3", rotated(codecs, 0, 3), 100
        for seconds, kbps in (("3", 1000), ("1200", 1000), ("7200", 500)):
            yield container, "25", seconds, [first], kbps
        yield container, "30000/1001", "47", [], 1000
        for count, fps in ((2, "60000/1001"), (3, "12"), (4, "24000/1001")):
            yield container, fps, "120", rotated(codecs, count, count), 1000
        for codec in codecs:
            yield container, "25", "47", [codec], 1000
        if "mp3" in codecs:
            yield container, "25", "47", ["mp3@44100"], 1000
        for kbps in (100, 6000, 20000):
            yield container, "25", "47", [first], kbps
        yield container, "24000/1001", "600", rotated(codecs, 0, 2), 6000


# MPEG-TS rows also count the file's packets: "video,audio,tables".
MATRIX_COLUMNS = TABLE_COLUMNS + ["ts_packets"]


def mux_cells(work, cells):
    """Table rows of (container, fps, seconds, audio tracks, video kbps) cells: the sources made
    first, one at a time, then the muxes in parallel."""
    sources = Sources(work)
    for container, fps, _, codecs, kbps in cells:
        sources.video(VIDEO_CODECS[container], fps, kbps)
        for track in codecs:
            sources.audio(*track_codec(track))
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        return list(pool.map(lambda cell: mux_tracks(sources, work, *cell), cells))


def measure(cells, out):
    """Muxes the cells and writes their table."""
    work = tempfile.mkdtemp(prefix="quorvin-overhead-matrix-")
    try:
        rows = mux_cells(work, cells)
        write_table(rows, out, MATRIX_COLUMNS)
    finally:
        shutil.rmtree(work)
    return rows


def planned_size(calc, row):
    """What `quorvin-calc plan --solve size` makes of the row's streams, as a script knows them
    from its encoder."""
    video_bytes, *audio_sizes = row["stream_bytes"].split(",")
    args = [calc, "plan", "--solve", "size", "--json", "--container", row["container"],
            "--duration", row["seconds"], "--fps", row["fps"], "--video-bytes", video_bytes]
    for track, size in zip(row["audio"].split(",") if row["audio"] != "-" else [], audio_sizes):
        codec, rate = track_codec(track)
        args += ["--audio-bytes", f"{size}:{codec}:{rate}"]
    return json.loads(run(args))["size_bytes"]


def compare(table, calc):
    """Each row's planned size against the real file; the worst errors per container."""
    rows = read_table(table)
    worst = {}
    print("container\tfps\tseconds\tvideo_kbps\taudio\treal_B\tplanned_B\terror_%")
    for row in rows:
        real = int(row["file_bytes"])
        try:
            error = 100 * (planned_size(calc, row) - real) / real
        except subprocess.CalledProcessError as refused:  # a container this build does not know
            print(f"{row['container']}\t{row['fps']}\t{row['seconds']}\t{row['video_kbps']}\t"
                  f"{row['audio']}\t{real}\trefused: {refused.stderr.strip()}")
            continue
        print(f"{row['container']}\t{row['fps']}\t{row['seconds']}\t{row['video_kbps']}\t"
              f"{row['audio']}\t{real}\t{real + round(error * real / 100)}\t{error:+.3f}")
        low, high = worst.get(row["container"], (error, error))
        worst[row["container"]] = (min(low, error), max(high, error))
    print()
    print("container\tmost under %\tmost over %")
    for container, (low, high) in worst.items():
        print(f"{container}\t{low:+.3f}\t{high:+.3f}")
    return worst


# A few rows of the matrix, each for what it showed: M2TS's timestamps and aligned units, AVI's
# empty FLAC chunks, MPEG-TS's tables before audio and Opus's PES.
CHECK_MATRIX_CELLS = [
    ("m2ts", "24000/1001", "45", ["ac3", "aac"], 1000),
    ("avi", "30000/1001", "45", ["mp3", "flac"], VIDEO_KBPS),
    ("ts", "12", "47", ["ac3"], 1000),
    ("ts", "25", "47", ["opus", "pcm"], 1000),
]


def check(calc):
    if shutil.which("ffmpeg") is None or shutil.which("ffprobe") is None:
        print("SKIPPED: ffmpeg and ffprobe are needed (make deps installs them)")
        return 77
    work = tempfile.mkdtemp(prefix="quorvin-overhead-check-")
    try:
        # The calibration's cells, their tracks the container's first codecs.
        cells = [(container, fps, seconds, CONTAINERS[container][1][:tracks], kbps)
                 for container, fps, seconds, tracks, kbps in CHECK_CELLS]
        rows = mux_cells(work, cells + CHECK_MATRIX_CELLS)
        failures = sum(check_row(calc, row) for row in rows)
    finally:
        shutil.rmtree(work)
    return 1 if failures else 0


def check_row(calc, row):
    planned = planned_size(calc, row)
    error = (planned - row["file_bytes"]) / row["file_bytes"]
    verdict = "ok" if abs(error) <= TOLERANCE else "FAILED"
    print(f"{verdict}\t{row['container']}\t{row['fps']} fps\t{row['seconds']} s\t{row['audio']}\t"
          f"real {row['file_bytes']} B\tplanned {planned} B\t{100 * error:+.3f} %")
    return 0 if verdict == "ok" else 1


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = parser.add_subparsers(dest="command", required=True)
    calibrate_parser = commands.add_parser("calibrate")
    calibrate_parser.add_argument("--out", default=os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "overhead-calibration.tsv"))
    calibrate_parser.add_argument("--container", action="append", choices=list(CONTAINERS),
                                  help="measure only this container (repeatable); the table "
                                       "keeps its rows of the others")
    fit_parser = commands.add_parser("fit")
    fit_parser.add_argument("table")
    check_parser = commands.add_parser("check")
    check_parser.add_argument("calc")
    matrix_parser = commands.add_parser("matrix")
    matrix_parser.add_argument("--out", default=os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "overhead-matrix.tsv"))
    matrix_parser.add_argument("--container", action="append", choices=list(MATRIX_CODECS),
                               help="measure only this container's rows (repeatable)")
    compare_parser = commands.add_parser("compare")
    compare_parser.add_argument("table")
    compare_parser.add_argument("calc")
    args = parser.parse_args()
    if args.command == "matrix":
        measure([cell for cell in matrix_cells()
                 if not args.container or cell[0] in args.container], args.out)
        return 0
    if args.command == "compare":
        compare(args.table, args.calc)
        return 0
    if args.command == "calibrate":
        calibrate(args.out, args.container or [])
        report(args.out)
        return 0
    if args.command == "fit":
        report(args.table)
        return 0
    return check(args.calc)


if __name__ == "__main__":
    sys.exit(main())
