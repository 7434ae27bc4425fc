// SPDX-License-Identifier: MIT
#include "plan_command.h"

#include <quorvin/args/arguments.h>
#include <quorvin/cli/app.h>
#include <quorvin/cli/batch.h>
#include <quorvin/plan/plan.h>
#include <quorvin/plan/presets.h>

#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorvin::cli {
namespace {

using args::ArgumentReader;
using args::RefuseArgument;
using args::UsageError;

using Json = nlohmann::ordered_json;
using namespace quorvin::plan;

constexpr std::string_view kPlanUsage =
    "Usage: quorvin-calc plan --target SIZE --duration TIME [OPTIONS]\n"
    "       quorvin-calc plan --solve size --duration TIME --video-kbps K [OPTIONS]\n"
    "       quorvin-calc plan --solve duration --target SIZE --video-kbps K [OPTIONS]\n"
    "       quorvin-calc plan --batch [--json] [--margin PCT] [--extra-bytes N] < LINES\n"
    "       quorvin-calc plan --list-presets\n"
    "\n"
    "Plans an encode to a target size in exact integer arithmetic: the audio, the\n"
    "container's overhead and the margin are rounded up, the video's bytes and bit\n"
    "rate down, so the planned file never exceeds the target. Prints the working.\n"
    "\n"
    "  --target SIZE      size of the file: a number with its unit, B, kB (1000 B),\n"
    "                     KiB (1024 B), MB, MiB, GB, GiB, TB, TiB, or a preset from\n"
    "                     --list-presets: --target 700MiB, --target 4.7GB, --target dvd-5\n"
    "  --duration TIME    running time: H:MM:SS[.fff], M:SS or seconds:\n"
    "                     --duration 1:32:10, --duration 95:00, --duration 5530.5\n"
    "  --frames N         running time as a frame count at --fps: --frames 46500\n"
    "  --fps RATE         video frame rate (default 25); 23.976, 29.97 and 59.94 mean\n"
    "                     the NTSC fractions: --fps 24000/1001, --fps 23.976, --fps 50\n"
    "  --audio-track KBPS[:CODEC[:RATE]]\n"
    "                     an audio track to encode, once for each track; k and M\n"
    "                     suffixes allowed; CODEC aac (default), opus, mp3, ac3, eac3,\n"
    "                     flac or pcm; RATE in samples/s (default 48000):\n"
    "                     --audio-track 128, --audio-track 96:opus, --audio-track 640:ac3\n"
    "  --audio-bytes N[:CODEC[:RATE]]\n"
    "                     an audio track already encoded, by its exact size in bytes\n"
    "                     (or with a unit): --audio-bytes 9600000:aac\n"
    "  --extra-bytes N    subtitles, attachments, chapters: --extra-bytes 250KiB\n"
    "  --container NAME   mp4 (default), mkv, webm, avi, ts, or none for the streams\n"
    "                     alone: --container mkv\n"
    "  --margin PCT       share of the target kept free, in percent (default 0):\n"
    "                     --margin 1.5\n"
    "  --solve WHAT       video (default): the video bit rate that fills the target;\n"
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
    "  --list-presets     print the preset targets with their exact bytes\n"
    "  --help             show this help and exit\n"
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

enum class Solve { Video, Size, Duration };

struct PlanOptions {
    bool help = false;
    bool listPresets = false;
    bool batch = false;
    bool json = false;
    bool kbpsOnly = false;
    std::optional<std::string_view> targetText;
    std::optional<std::uint64_t> target;
    std::optional<Rational> duration;
    std::optional<std::uint64_t> frames;
    std::optional<Rational> fps;
    std::vector<AudioTrack> audio;
    std::optional<std::uint64_t> extraBytes;
    std::optional<Container> container;
    std::optional<Rational> margin;
    Solve solve = Solve::Video;
    bool solveGiven = false;
    std::optional<std::uint64_t> videoBps;
    std::optional<std::uint64_t> videoBytes;
};

// An option's value read by a plan parser, its message prefixed with the option.
template <typename Parse>
auto ValueOf(std::string_view option, std::string_view text, Parse parse) {
    try {
        return parse(text);
    } catch (const InputError& e) {
        throw UsageError(std::string(option) + ": " + e.what());
    }
}

Solve ParseSolve(std::string_view text) {
    if (text == "video") {
        return Solve::Video;
    }
    if (text == "size") {
        return Solve::Size;
    }
    if (text == "duration") {
        return Solve::Duration;
    }
    throw UsageError("--solve takes video, size or duration, not '" + std::string(text) + "'");
}

PlanOptions ReadPlanOptions(std::span<const std::string_view> args) {
    PlanOptions o;
    ArgumentReader reader(args);
    while (reader.Next()) {
        const std::string_view arg = reader.IsOption() ? reader.Name() : std::string_view{};
        if (reader.IsFlag("--help") || reader.IsFlag("-h")) {
            o.help = true;
        } else if (reader.IsFlag("--list-presets")) {
            o.listPresets = true;
        } else if (reader.IsFlag("--batch")) {
            o.batch = true;
        } else if (reader.IsFlag("--json")) {
            o.json = true;
        } else if (reader.IsFlag("--kbps")) {
            o.kbpsOnly = true;
        } else if (arg == "--target") {
            o.targetText = reader.Value();
            o.target = ValueOf(arg, *o.targetText, ParseTarget);
        } else if (arg == "--duration") {
            o.duration = ValueOf(arg, reader.Value(), ParseDuration);
        } else if (arg == "--frames") {
            o.frames = ValueOf(arg, reader.Value(), [](std::string_view text) {
                if (text.find_first_not_of("0123456789") != std::string_view::npos) {
                    throw InputError("'" + std::string(text) + "' is not a frame count");
                }
                return ParseByteCount(text);
            });
        } else if (arg == "--fps") {
            o.fps = ValueOf(arg, reader.Value(), ParseFrameRate);
        } else if (arg == "--audio-track") {
            o.audio.push_back(ValueOf(arg, reader.Value(), ParseAudioTrack));
        } else if (arg == "--audio-bytes") {
            o.audio.push_back(ValueOf(arg, reader.Value(), ParseAudioBytes));
        } else if (arg == "--extra-bytes") {
            o.extraBytes = ValueOf(arg, reader.Value(), ParseByteCount);
        } else if (arg == "--container") {
            o.container = ValueOf(arg, reader.Value(), ParseContainer);
        } else if (arg == "--margin") {
            o.margin = ValueOf(arg, reader.Value(), ParsePercent);
        } else if (arg == "--solve") {
            o.solve = ParseSolve(reader.Value());
            o.solveGiven = true;
        } else if (arg == "--video-kbps") {
            o.videoBps = ValueOf(arg, reader.Value(),
                                 [](std::string_view text) { return ParseBitrate(text, 1000); });
        } else if (arg == "--video-bytes") {
            o.videoBytes = ValueOf(arg, reader.Value(), ParseByteCount);
        } else {
            RefuseArgument(reader);
        }
    }
    return o;
}

void Refuse(bool given, std::string_view option, std::string_view because) {
    if (given) {
        throw UsageError(std::string(option) + " " + std::string(because));
    }
}

void CheckPlanOptions(const PlanOptions& o) {
    if (o.help || o.listPresets) {
        return;
    }
    if (o.batch) {
        const bool other = o.kbpsOnly || o.target || o.duration || o.frames || o.fps ||
                           !o.audio.empty() || o.container || o.solveGiven || o.videoBps ||
                           o.videoBytes;
        if (other) {
            throw UsageError("--batch reads each plan from standard input and takes only "
                             "--json, --margin and --extra-bytes");
        }
        return;
    }
    Refuse(o.duration && o.frames, "--duration", "and --frames exclude each other");
    Refuse(o.frames && !o.fps, "--frames", "needs the frame rate: give --fps");
    Refuse(o.kbpsOnly && o.json, "--kbps", "and --json exclude each other");
    Refuse(o.videoBps && o.videoBytes, "--video-kbps", "and --video-bytes exclude each other");
    const bool running = o.duration || o.frames;
    switch (o.solve) {
    case Solve::Video:
        Refuse(!o.target, "the target", "is missing: give --target SIZE");
        Refuse(!running, "the running time", "is missing: give --duration TIME");
        Refuse(o.videoBps || o.videoBytes, "--video-kbps and --video-bytes",
               "go with --solve size or --solve duration");
        break;
    case Solve::Size:
        Refuse(!running, "the running time", "is missing: give --duration TIME");
        Refuse(!o.videoBps && !o.videoBytes, "the video",
               "is missing: give --video-kbps K or "
               "--video-bytes N");
        Refuse(o.target.has_value(), "--target", "is not used by --solve size");
        Refuse(o.margin.has_value(), "--margin", "is not used by --solve size");
        Refuse(o.kbpsOnly, "--kbps", "goes with --solve video");
        break;
    case Solve::Duration:
        Refuse(!o.target, "the target", "is missing: give --target SIZE");
        Refuse(!o.videoBps, "the video", "is missing: give --video-kbps K");
        Refuse(o.videoBytes.has_value(), "--video-bytes", "is not used by --solve duration");
        Refuse(running, "the running time",
               "is what --solve duration finds: leave out "
               "--duration and --frames");
        Refuse(o.kbpsOnly, "--kbps", "goes with --solve video");
        break;
    }
}

PlanRequest RequestOf(const PlanOptions& o) {
    PlanRequest request;
    request.targetBytes = o.target.value_or(0);
    request.frameRate = o.fps.value_or(Rational{25, 1});
    if (o.frames) {
        request.duration = DurationOfFrames(*o.frames, request.frameRate);
    } else {
        request.duration = o.duration.value_or(Rational{});
    }
    request.container = o.container.value_or(Container::Mp4);
    request.audio = o.audio;
    request.extraBytes = o.extraBytes.value_or(0);
    request.margin = o.margin.value_or(Rational{});
    return request;
}

std::string RateText(const Rational& rate) {
    return rate.den == 1 ? std::to_string(rate.num)
                         : std::to_string(rate.num) + "/" + std::to_string(rate.den);
}

double Seconds(const Rational& duration) {
    return static_cast<double>(duration.num) / static_cast<double>(duration.den);
}

// The figures of a forward plan, in the order both the single plan and the batch print them.
void PutPlanFigures(Json& json, const Plan& plan) {
    json["target_bytes"] = plan.targetBytes;
    json["duration_s"] = Seconds(plan.duration);
    json["margin_bytes"] = plan.marginBytes;
    json["audio_bytes"] = plan.audioBytes;
    json["extra_bytes"] = plan.extraBytes;
    json["overhead_bytes"] = plan.overheadBytes;
    json["video_bytes"] = plan.videoBytes;
    json["video_bps"] = plan.videoBps;
    json["video_kbps"] = plan.videoKbps;
}

// "1:32:10.25" for a running time in seconds.
std::string ClockText(const Rational& duration) {
    const std::uint64_t whole = FloorTimes(duration, 1);
    const Rational fraction =
        Reduced(duration.num - static_cast<std::int64_t>(whole) * duration.den, duration.den);
    const std::string decimals = DecimalText(fraction, 3).substr(1);
    const std::uint64_t minutes = whole / 60 % 60;
    const std::uint64_t seconds = whole % 60;
    return std::to_string(whole / 3600) + ":" + (minutes < 10 ? "0" : "") +
           std::to_string(minutes) + ":" + (seconds < 10 ? "0" : "") + std::to_string(seconds) +
           decimals;
}

// The working, one aligned line each.
class Working {
public:
    Working& Line(std::string_view label, const std::string& value) {
        text_ += label;
        text_.append(kWidth > label.size() ? kWidth - label.size() : 1, ' ');
        text_ += value;
        text_ += '\n';
        return *this;
    }
    const std::string& Text() const { return text_; }

private:
    static constexpr std::size_t kWidth = 12;
    std::string text_;
};

std::string Bytes(std::uint64_t bytes) {
    return std::to_string(bytes) + " B";
}

std::string TracksText(std::size_t tracks) {
    return std::to_string(tracks) + (tracks == 1 ? " track" : " tracks");
}

Json Common(const PlanRequest& request, std::string_view solve) {
    Json json;
    json["solve"] = solve;
    json["container"] = NameOf(request.container);
    json["frame_rate"] = RateText(request.frameRate);
    json["audio_tracks"] = request.audio.size();
    return json;
}

struct Answer {
    std::string out;
    std::string err; // the reason when there is no answer
    int status = kExitOk;
};

Answer ForwardAnswer(const PlanOptions& o, const PlanRequest& request) {
    const Plan plan = PlanEncode(request);
    Answer answer;
    if (!plan.fits) {
        answer.status = kExitDataError;
        answer.err = plan.reason;
    }
    if (o.json) {
        Json json = Common(request, "video");
        json["fits"] = plan.fits;
        if (!plan.fits) {
            json["reason"] = plan.reason;
        }
        json["target"] = o.targetText.value_or("");
        PutPlanFigures(json, plan);
        json["video_frames"] = plan.videoFrames;
        json["audio_frames"] = plan.audioFrames;
        answer.out = json.dump() + "\n";
        return answer;
    }
    if (!plan.fits) {
        return answer;
    }
    if (o.kbpsOnly) {
        answer.out = std::to_string(plan.videoKbps) + "\n";
        return answer;
    }
    Working working;
    working.Line("target", Bytes(plan.targetBytes) + " (" + std::string(*o.targetText) + ")")
        .Line("duration", DecimalText(plan.duration) + " s")
        .Line("margin", Bytes(plan.marginBytes))
        .Line("audio", Bytes(plan.audioBytes) + " in " + TracksText(request.audio.size()))
        .Line("extra", Bytes(plan.extraBytes))
        .Line("overhead", Bytes(plan.overheadBytes) + " (" +
                              std::string(NameOf(request.container)) + ", " +
                              std::to_string(plan.videoFrames) + " video frames at " +
                              RateText(request.frameRate) + " fps, " +
                              std::to_string(plan.audioFrames) + " audio frames)")
        .Line("video", Bytes(plan.videoBytes))
        .Line("video rate", std::to_string(plan.videoBps) +
                                " bit/s = " + std::to_string(plan.videoKbps) + " kbit/s");
    answer.out = working.Text();
    return answer;
}

Answer SizeAnswer(const PlanOptions& o, const PlanRequest& request) {
    const SizeEstimate size = o.videoBytes ? SolveSizeFromBytes(request, *o.videoBytes)
                                           : SolveSizeFromRate(request, *o.videoBps);
    Answer answer;
    if (o.json) {
        Json json = Common(request, "size");
        json["duration_s"] = Seconds(request.duration);
        if (o.videoBps) {
            json["video_bps"] = *o.videoBps;
        }
        json["video_bytes"] = size.videoBytes;
        json["audio_bytes"] = size.audioBytes;
        json["extra_bytes"] = size.extraBytes;
        json["overhead_bytes"] = size.overheadBytes;
        json["size_bytes"] = size.sizeBytes;
        answer.out = json.dump() + "\n";
        return answer;
    }
    Working working;
    working.Line("duration", DecimalText(request.duration) + " s")
        .Line("video", Bytes(size.videoBytes) +
                           (o.videoBps ? " at " + std::to_string(*o.videoBps) + " bit/s" : ""))
        .Line("audio", Bytes(size.audioBytes) + " in " + TracksText(request.audio.size()))
        .Line("extra", Bytes(size.extraBytes))
        .Line("overhead",
              Bytes(size.overheadBytes) + " (" + std::string(NameOf(request.container)) + ")")
        .Line("size", Bytes(size.sizeBytes));
    answer.out = working.Text();
    return answer;
}

Answer DurationAnswer(const PlanOptions& o, const PlanRequest& request) {
    const DurationEstimate estimate = SolveDuration(request, *o.videoBps);
    Answer answer;
    const std::uint64_t margin = CeilTimes(request.margin, request.targetBytes);
    if (!estimate.fits) {
        answer.status = kExitDataError;
        answer.err = "no running time fits: the target is smaller than the file of one "
                     "millisecond";
    }
    if (o.json) {
        Json json = Common(request, "duration");
        json["fits"] = estimate.fits;
        if (!estimate.fits) {
            json["reason"] = answer.err;
        }
        json["target"] = std::string(*o.targetText);
        json["target_bytes"] = request.targetBytes;
        json["margin_bytes"] = margin;
        json["video_bps"] = *o.videoBps;
        json["duration_s"] = Seconds(estimate.duration);
        json["video_bytes"] = estimate.size.videoBytes;
        json["audio_bytes"] = estimate.size.audioBytes;
        json["extra_bytes"] = estimate.size.extraBytes;
        json["overhead_bytes"] = estimate.size.overheadBytes;
        json["size_bytes"] = estimate.size.sizeBytes;
        answer.out = json.dump() + "\n";
        return answer;
    }
    if (!estimate.fits) {
        return answer;
    }
    Working working;
    working.Line("target", Bytes(request.targetBytes) + " (" + std::string(*o.targetText) + ")")
        .Line("margin", Bytes(margin))
        .Line("video rate", std::to_string(*o.videoBps) + " bit/s")
        .Line("audio", Bytes(estimate.size.audioBytes) + " in " + TracksText(request.audio.size()))
        .Line("extra", Bytes(estimate.size.extraBytes))
        .Line("overhead", Bytes(estimate.size.overheadBytes) + " (" +
                              std::string(NameOf(request.container)) + ")")
        .Line("size", Bytes(estimate.size.sizeBytes))
        .Line("duration",
              ClockText(estimate.duration) + " (" + DecimalText(estimate.duration, 3) + " s)");
    answer.out = working.Text();
    return answer;
}

std::string PresetList() {
    std::string text;
    for (const MediaPreset& preset : kMediaPresets) {
        std::string line(preset.name);
        line.append(14 - preset.name.size(), ' ');
        const std::string bytes = std::to_string(preset.bytes);
        line.append(16 - bytes.size(), ' ');
        line += bytes + " B  " + std::string(preset.source) + "\n";
        text += line;
    }
    return text;
}

// One batch line: TARGET DURATION AUDIO CONTAINER FPS.
class PlanLines {
public:
    explicit PlanLines(const PlanOptions& options) : options_(options) {}

    bool operator()(std::string_view line, std::string& out) const {
        // A NUL would end the message that quotes its field; as "\0" it is refused the same.
        std::string shown;
        if (line.find('\0') != std::string_view::npos) {
            for (const char c : line) {
                shown += c == '\0' ? std::string_view("\\0") : std::string_view(&c, 1);
            }
            line = shown;
        }
        std::string message;
        try {
            const Plan plan = PlanEncode(RequestOf(line));
            if (plan.fits) {
                Emit(plan, out);
                return true;
            }
            message = plan.reason;
        } catch (const InputError& e) {
            message = e.what();
        }
        if (options_.json) {
            // The message quotes the line, which need not be UTF-8.
            out += Json{{"error", message}}.dump(-1, ' ', false, Json::error_handler_t::replace) +
                   "\n";
        } else {
            out += "error\t" + message + "\n";
        }
        return false;
    }

private:
    static constexpr std::size_t kFields = 5;

    PlanRequest RequestOf(std::string_view line) const {
        std::array<std::string_view, kFields> fields;
        std::size_t count = 0;
        std::size_t start = 0;
        while (true) {
            const std::size_t tab = line.find('\t', start);
            if (count < kFields) {
                fields[count] = line.substr(start, tab - start);
            }
            ++count;
            if (tab == std::string_view::npos) {
                break;
            }
            start = tab + 1;
        }
        if (count != kFields) {
            throw InputError("expected 5 tab-separated fields TARGET DURATION AUDIO CONTAINER "
                             "FPS, found " +
                             std::to_string(count));
        }
        PlanRequest request;
        request.targetBytes = ParseTarget(fields[0]);
        request.duration = ParseDuration(fields[1]);
        request.container = ParseContainer(fields[3]);
        request.frameRate = ParseFrameRate(fields[4]);
        if (fields[2] != "-") {
            std::string_view tracks = fields[2];
            while (true) {
                const std::size_t comma = tracks.find(',');
                request.audio.push_back(ParseAudioTrack(tracks.substr(0, comma)));
                if (comma == std::string_view::npos) {
                    break;
                }
                tracks.remove_prefix(comma + 1);
            }
        }
        request.extraBytes = options_.extraBytes.value_or(0);
        request.margin = options_.margin.value_or(Rational{});
        return request;
    }

    void Emit(const Plan& plan, std::string& out) const {
        if (options_.json) {
            Json json;
            PutPlanFigures(json, plan);
            out += json.dump() + "\n";
            return;
        }
        out += std::to_string(plan.videoKbps) + "\t" + std::to_string(plan.videoBps) + "\t" +
               std::to_string(plan.videoBytes) + "\t" + std::to_string(plan.overheadBytes) + "\n";
    }

    PlanOptions options_;
};

bool Write(std::FILE* out, std::string_view text) {
    return std::fwrite(text.data(), 1, text.size(), out) == text.size() && std::fflush(out) == 0;
}

} // namespace

int RunPlan(std::span<const std::string_view> args, std::FILE* in, std::FILE* out, std::FILE* err) {
    PlanOptions options;
    PlanRequest request;
    try {
        options = ReadPlanOptions(args);
        CheckPlanOptions(options);
        if (!options.help && !options.listPresets && !options.batch) {
            request = RequestOf(options);
        }
    } catch (const UsageError& e) {
        std::fprintf(err, "quorvin-calc plan: %s\nTry 'quorvin-calc plan --help'.\n", e.what());
        return kExitUsage;
    } catch (const InputError& e) { // --frames too many for their rate
        std::fprintf(err, "quorvin-calc plan: %s\nTry 'quorvin-calc plan --help'.\n", e.what());
        return kExitUsage;
    }
    if (options.help || options.listPresets) {
        return Write(out, options.help ? std::string(kPlanUsage) : PresetList()) ? kExitOk
                                                                                 : kExitUsage;
    }
    if (options.batch) {
        BatchReader reader(PlanLines{options});
        return StreamBatch(reader, in, out, err);
    }
    Answer answer;
    try {
        switch (options.solve) {
        case Solve::Video:
            answer = ForwardAnswer(options, request);
            break;
        case Solve::Size:
            answer = SizeAnswer(options, request);
            break;
        case Solve::Duration:
            answer = DurationAnswer(options, request);
            break;
        }
    } catch (const std::overflow_error&) {
        answer = {"", "the figures are too large to count in 64 bits", kExitDataError};
    }
    if (!Write(out, answer.out)) {
        std::fprintf(err, "quorvin-calc: writing the output failed\n");
        return kExitUsage;
    }
    if (!answer.err.empty()) {
        std::fprintf(err, "quorvin-calc plan: %s\n", answer.err.c_str());
    }
    return answer.status;
}

} // namespace quorvin::cli
