// SPDX-License-Identifier: MIT
// The options of `quorvin-calc plan`, read and checked apart from what the command then does.
#include "plan_options.h"

#include <quorvin/args/arguments.h>
#include <quorvin/plan/presets.h>

#include <array>
#include <string>
#include <utility>

namespace quorvin::cli {

using args::ArgumentReader;
using args::RefuseArgument;
using args::UsageError;
using namespace quorvin::plan;

const std::string_view kPlanUsage =
    "Usage: quorvin-calc plan --target SIZE --duration TIME [OPTIONS]\n"
    "       quorvin-calc plan --solve size --duration TIME --video-kbps K [OPTIONS]\n"
    "       quorvin-calc plan --solve duration --target SIZE --video-kbps K [OPTIONS]\n"
    "       quorvin-calc plan --batch [--json] [--margin PCT] [--extra-bytes N] < LINES\n"
    "       quorvin-calc plan --list-presets\n"
    "\n"
    "Plans an encode to a size cap in exact integer arithmetic: the audio, the\n"
    "container's overhead and the margin are rounded up, the video's bytes and bit\n"
    "rate down, so the planned file never exceeds the cap. Prints the working.\n"
    "\n"
    "  --target SIZE      the size cap: a number with its unit, B, kB (1000 B),\n"
    "                     KiB (1024 B), MB, MiB, GB, GiB, TB, TiB, or a preset from\n"
    "                     --list-presets: --target 700MiB, --target 4.7GB, --target dvd-5\n"
    "  --duration TIME    running time: H:MM:SS[.fff], M:SS or seconds:\n"
    "                     --duration 1:32:10, --duration 95:00, --duration 5530.5\n"
    "  --frames N         running time as a frame count at --fps (25 unless given):\n"
    "                     --frames 46500\n"
    "  --fps RATE         video frame rate (default 25); 23.976, 29.97 and 59.94 mean\n"
    "                     the NTSC fractions: --fps 24000/1001, --fps 23.976, --fps 50\n"
    "  --audio-track KBPS[:CODEC[:RATE]]\n"
    "                     an audio track to encode, once for each track; k and M\n"
    "                     suffixes allowed; CODEC aac (default), opus, mp3, ac3, eac3,\n"
    "                     flac or pcm; RATE in samples/s, 8000 to 768000 (default\n"
    "                     48000): --audio-track 128, --audio-track 96:opus,\n"
    "                     --audio-track 640:ac3, --audio-track 128:mp3:44100\n"
    "  --audio-bytes N[:CODEC[:RATE]]\n"
    "                     an audio track already encoded, by the bytes of its stream's\n"
    "                     packets (or with a unit), not the size of its own file: an\n"
    "                     .aac file's ADTS headers (7 B a frame) are not counted:\n"
    "                     --audio-bytes 9600000:aac\n"
    "  --extra-bytes N    subtitles, attachments, chapters: --extra-bytes 250KiB\n"
    "  --container NAME   mp4 (default), mkv, webm, avi, ts, m2ts (a Blu-ray's 192-byte\n"
    "                     packets), or none for the streams alone: --container mkv\n"
    "  --margin PCT       share of the cap kept free, in percent (default 0):\n"
    "                     --margin 1.5\n"
    "  --solve WHAT       video (default): the video bit rate that fills the cap;\n"
    "                     size: the file that --video-kbps or --video-bytes makes;\n"
    "                     duration: the longest running time at --video-kbps\n"
    "  --video-kbps K     video bit rate in kbit/s, k and M allowed: --video-kbps 2.5M\n"
    "  --video-bytes N    exact size of an encoded video stream: --video-bytes 1.2GB\n"
    "  --json             print one JSON object (with --batch, one object a line)\n"
    "  --kbps             print only the video's kbit/s, for $(...) in a script\n"
    "  --batch            read one plan a line from standard input, as tab-separated\n"
    "                     TARGET DURATION AUDIO CONTAINER FPS (AUDIO: tracks as for\n"
    "                     --audio-track, comma-separated, or - for none), and answer\n"
    "                     each line at once with KBPS BPS VIDEO_BYTES OVERHEAD_BYTES,\n"
    "                     tab-separated, or error<TAB>MESSAGE; --margin and\n"
    "                     --extra-bytes apply to every line; exits with 1 when any\n"
    "                     line erred: 10MB<TAB>1:00<TAB>128:aac<TAB>mp4<TAB>30\n"
    "  --list-presets     print the preset caps with their exact bytes\n"
    "  --help             show this help and exit\n"
    "  --version          show the version and exit\n"
    "  --                 end of the options\n"
    "\n"
    "Example:\n"
    "  $ quorvin-calc plan --target 200MiB --duration 600 --audio-track 128 --container none\n"
    "  target      209715200 B (200MiB)\n"
    "  ...\n"
    "  video rate  2668202 bit/s = 2668 kbit/s\n"
    "  $ x264 --bitrate $(quorvin-calc plan --kbps --target dvd-5 --duration 1:45:00 \\\n"
    "        --audio-track 448:ac3 --container mkv) ...\n"
    "\n"
    "Exit status: 0 done, 1 no room for video (or a batch line erred),\n"
    "2 bad options or failed input/output.\n";

namespace {

// An option's value read by a plan parser, its message prefixed with the option.
template <typename Parse>
auto ValueOf(std::string_view option, std::string_view text, Parse parse) {
    try {
        return parse(text);
    } catch (const InputError& e) {
        throw UsageError(std::string(option) + ": " + e.what());
    }
}

constexpr std::array<std::pair<std::string_view, Solve>, 3> kSolves = {{
    {"video", Solve::Video},
    {"size", Solve::Size},
    {"duration", Solve::Duration},
}};

Solve ParseSolve(std::string_view text) {
    std::vector<std::string_view> names;
    for (const auto& [name, solve] : kSolves) {
        if (name == text) {
            return solve;
        }
        names.push_back(name);
    }
    throw UsageError("--solve takes " + ChoiceText(names) + ", not '" + std::string(text) + "'");
}

} // namespace

PlanOptions ReadPlanOptions(std::span<const std::string_view> args) {
    PlanOptions o;
    ArgumentReader reader(args);
    while (reader.Next()) {
        const std::string_view arg = reader.IsOption() ? reader.Name() : std::string_view{};
        if (reader.IsFlag("--help") || reader.IsFlag("-h")) {
            o.help = true;
        } else if (reader.IsFlag("--version")) {
            o.version = true;
        } else if (reader.IsFlag("--list-presets")) {
            o.list_presets = true;
        } else if (reader.IsFlag("--batch")) {
            o.batch = true;
        } else if (reader.IsFlag("--json")) {
            o.json = true;
        } else if (reader.IsFlag("--kbps")) {
            o.kbps_only = true;
        } else if (arg == "--target") {
            o.cap_text = reader.Value();
            o.cap = ValueOf(arg, *o.cap_text, ParseCap);
        } else if (arg == "--duration") {
            o.duration = ValueOf(arg, reader.Value(), ParseDuration);
        } else if (arg == "--frames") {
            o.frames = reader.Value(); // read at the frame rate, which may come after it
        } else if (arg == "--fps") {
            o.fps = ValueOf(arg, reader.Value(), ParseFrameRate);
        } else if (arg == "--audio-track") {
            o.audio.push_back(ValueOf(arg, reader.Value(), ParseAudioTrack));
        } else if (arg == "--audio-bytes") {
            o.audio.push_back(ValueOf(arg, reader.Value(), ParseAudioBytes));
        } else if (arg == "--extra-bytes") {
            o.extra_bytes = ValueOf(arg, reader.Value(), ParseByteCount);
        } else if (arg == "--container") {
            o.container = ValueOf(arg, reader.Value(), ParseContainer);
        } else if (arg == "--margin") {
            o.margin = ValueOf(arg, reader.Value(), ParsePercent);
        } else if (arg == "--solve") {
            o.solve = ParseSolve(reader.Value());
            o.solve_given = true;
        } else if (arg == "--video-kbps") {
            o.video_bps = ValueOf(arg, reader.Value(),
                                  [](std::string_view text) { return ParseBitrate(text, 1000); });
        } else if (arg == "--video-bytes") {
            o.video_bytes = ValueOf(arg, reader.Value(), ParseByteCount);
        } else {
            RefuseArgument(reader);
        }
    }
    return o;
}

namespace {

void Refuse(bool given, std::string_view option, std::string_view because) {
    if (given) {
        throw UsageError(std::string(option) + " " + std::string(because));
    }
}

} // namespace

void CheckPlanOptions(const PlanOptions& o) {
    if (o.help || o.version || o.list_presets) {
        return;
    }
    if (o.batch) {
        const bool other = o.kbps_only || o.cap || o.duration || o.frames || o.fps ||
                           !o.audio.empty() || o.container || o.solve_given || o.video_bps ||
                           o.video_bytes;
        if (other) {
            throw UsageError("--batch reads each plan from standard input and takes only "
                             "--json, --margin and --extra-bytes");
        }
        return;
    }
    Refuse(o.duration && o.frames, "--duration", "and --frames exclude each other");
    Refuse(o.kbps_only && o.json, "--kbps", "and --json exclude each other");
    Refuse(o.video_bps && o.video_bytes, "--video-kbps", "and --video-bytes exclude each other");
    const bool running = o.duration || o.frames;
    switch (o.solve) {
    case Solve::Video:
        Refuse(!o.cap, "the target", "is missing: give --target SIZE");
        Refuse(!running, "the running time", "is missing: give --duration TIME");
        Refuse(o.video_bps || o.video_bytes, "--video-kbps and --video-bytes",
               "go with --solve size or --solve duration");
        break;
    case Solve::Size:
        Refuse(!running, "the running time", "is missing: give --duration TIME");
        Refuse(!o.video_bps && !o.video_bytes, "the video",
               "is missing: give --video-kbps K or "
               "--video-bytes N");
        Refuse(o.cap.has_value(), "--target", "is not used by --solve size");
        Refuse(o.margin.has_value(), "--margin", "is not used by --solve size");
        Refuse(o.kbps_only, "--kbps", "goes with --solve video");
        break;
    case Solve::Duration:
        Refuse(!o.cap, "the target", "is missing: give --target SIZE");
        Refuse(!o.video_bps, "the video", "is missing: give --video-kbps K");
        Refuse(o.video_bps && *o.video_bps < kMinVideoBps, "--video-kbps",
               "must be 1 kbit/s or more: below it the file holds little but its overhead");
        Refuse(o.video_bytes.has_value(), "--video-bytes", "is not used by --solve duration");
        Refuse(running, "the running time",
               "is what --solve duration finds: leave out "
               "--duration and --frames");
        Refuse(o.kbps_only, "--kbps", "goes with --solve video");
        break;
    }
}

PlanRequest RequestOf(const PlanOptions& o) {
    PlanRequest request;
    request.cap_bytes = o.cap.value_or(0);
    request.frame_rate = o.fps.value_or(Rational{25, 1});
    if (o.frames) {
        request.duration =
            DurationOfFrames(ValueOf("--frames", *o.frames,
                                     [&](std::string_view text) {
                                         return ParseFrameCount(text, request.frame_rate);
                                     }),
                             request.frame_rate);
    } else {
        request.duration = o.duration.value_or(Rational{});
    }
    request.container = o.container.value_or(Container::Mp4);
    request.audio = o.audio;
    request.extra_bytes = o.extra_bytes.value_or(0);
    request.margin = o.margin.value_or(Rational{});
    return request;
}

} // namespace quorvin::cli
