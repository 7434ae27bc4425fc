// SPDX-License-Identifier: MIT
#include <quorvin/fit/error.h>
#include <quorvin/fit/files.h>
#include <quorvin/fit/fit.h>
#include <quorvin/fit/process.h>
#include <quorvin/fit/progress.h>
#include <quorvin/fit/secant.h>
#include <quorvin/fit/verify.h>
#include <quorvin/plan/plan.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>
#include <sstream>
#include <sys/statvfs.h>

namespace quorvin::fit {
namespace fs = std::filesystem;
namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string Grouped(std::uint64_t value) {
    const std::string digits = std::to_string(value);
    std::string grouped;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            grouped += ',';
        }
        grouped += digits[i];
    }
    return grouped;
}

std::string Fill(std::uint64_t size, std::uint64_t cap) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %%",
                  100.0 * static_cast<double>(size) / static_cast<double>(cap));
    return text;
}

std::set<std::string> EncodersOf(const fs::path& ffmpeg) {
    std::set<std::string> names;
    const ChildResult result =
        RunChild({ffmpeg.string(), "-hide_banner", "-encoders"}, [&names](std::string_view line) {
            // " V....D libx264   description": flags, then the name.
            std::istringstream words{std::string(line)};
            std::string flags;
            std::string name;
            if (words >> flags >> name && flags.size() == 6) {
                names.insert(name);
            }
        });
    if (result.exit_code != 0) {
        throw FitError("cannot list the encoders of " + ffmpeg.string() + TailOf(result.err, 5));
    }
    return names;
}

plan::AudioCodec PlanCodecOf(std::string_view codec) {
    if (codec == "opus") {
        return plan::AudioCodec::Opus;
    }
    if (codec == "mp3") {
        return plan::AudioCodec::Mp3;
    }
    if (codec == "ac3") {
        return plan::AudioCodec::Ac3;
    }
    if (codec == "eac3") {
        return plan::AudioCodec::Eac3;
    }
    if (codec == "flac") {
        return plan::AudioCodec::Flac;
    }
    if (codec.starts_with("pcm_")) {
        return plan::AudioCodec::Pcm;
    }
    return plan::AudioCodec::Aac;
}

// A value inside ffmpeg's -x265-params list, where ' quotes and \ escapes.
std::string EscapedParam(std::string_view value) {
    std::string escaped;
    for (const char c : value) {
        if (c == '\\' || c == '\'' || c == ':' || c == '=') {
            escaped += '\\';
        }
        escaped += c;
    }
    return escaped;
}

struct Job {
    const Options& options;
    fs::path ffmpeg;
    fs::path temp;
    double duration_s;
    int cwd_fd; // the private folder beside OUTPUT, where the encodes are written
    bool odd_size;
};

std::vector<std::string> Front(const Job& job) {
    return {job.ffmpeg.string(), "-nostdin",  "-hide_banner", "-loglevel", "error",
            "-nostats",          "-progress", "pipe:1",       "-y"};
}

void AddVideo(std::vector<std::string>& args, const Job& job, std::uint64_t bps, int pass) {
    const Options& o = job.options;
    const std::string rate = std::to_string(bps);
    const std::string passlog = (job.temp / "pass").string();
    // Both passes must see the same frames: left to itself ffmpeg passes them through to the
    // null muxer of pass 1 but may duplicate some for a constant-rate container in pass 2, and
    // the encoder then refuses statistics that are one frame short.
    args.insert(args.end(), {"-fps_mode", "passthrough", "-c:v", EncoderOf(o.video), "-b:v", rate});
    // x264 and x265 refuse a 4:2:0 picture of odd width or height: the odd line is cropped.
    if (job.odd_size && (o.video == VideoCodec::X264 || o.video == VideoCodec::X265)) {
        args.insert(args.end(), {"-vf", "crop=trunc(iw/2)*2:trunc(ih/2)*2"});
    }
    switch (o.video) {
    case VideoCodec::X264:
        if (!o.speed.empty()) {
            args.insert(args.end(), {"-preset", o.speed});
        }
        // With x264's rate tolerance of 1 a clip of a few seconds ends 2 to 7 % under the rate;
        // at 0.1 its second pass keeps within about 2 % of it (0.25 gave back most of the gain).
        args.insert(args.end(), {"-x264-params", "ratetol=0.1", "-pass", std::to_string(pass),
                                 "-passlogfile", passlog});
        break;
    case VideoCodec::X265:
        if (!o.speed.empty()) {
            args.insert(args.end(), {"-preset", o.speed});
        }
        // ffmpeg's libx265 wrapper takes its passes through the encoder's own parameters.
        args.insert(args.end(), {"-x265-params", "pass=" + std::to_string(pass) +
                                                     ":stats=" + EscapedParam(passlog + ".x265") +
                                                     ":log-level=error"});
        if (o.container == Container::Mp4) {
            args.insert(args.end(), {"-tag:v", "hvc1"});
        }
        break;
    case VideoCodec::Vp9:
    case VideoCodec::Av1:
        if (!o.speed.empty()) {
            args.insert(args.end(), {"-cpu-used", o.speed});
        }
        // Left to their defaults, libvpx and libaom let a clip of a few seconds end up to 14 %
        // over the rate; with no room to under- or overshoot they keep within about 2 % of it.
        args.insert(args.end(), {"-row-mt", "1", "-undershoot-pct", "0", "-overshoot-pct", "0",
                                 "-pass", std::to_string(pass), "-passlogfile", passlog});
        break;
    }
}

// Why ffmpeg may have failed, when the file system of `folder` is full.
std::string FullHint(const fs::path& folder, const std::string& what) {
    struct statvfs info {};
    const fs::path at = folder.empty() ? fs::path(".") : folder;
    if (::statvfs(at.c_str(), &info) != 0 || info.f_bavail * info.f_frsize >= 64 * 1024) {
        return "";
    }
    return "\n" + what + ", " + at.string() + ", is on a full file system";
}

// Runs one ffmpeg with a progress bar; a failure throws with the end of its log.
double RunPass(const Job& job, const std::vector<std::string>& args, const std::string& label,
               Console& console, Progress* last = nullptr) {
    const auto start = Clock::now();
    ProgressParser parser;
    const ChildResult result = RunChild(
        args,
        [&](std::string_view line) {
            if (const auto progress = parser.Feed(line)) {
                if (last) {
                    *last = *progress;
                }
                console.Bar(
                    ProgressLine(label, *progress, job.duration_s, SecondsSince(start), 30));
            }
        },
        job.cwd_fd);
    if (result.exit_code != 0) {
        throw FitError("ffmpeg failed (" + label + ", " + HowItEnded(result) +
                       "):" + TailOf(result.err, 8) + FullHint(job.temp.parent_path(), "TMPDIR") +
                       FullHint(job.options.output.parent_path(), "OUTPUT's folder"));
    }
    return SecondsSince(start);
}

} // namespace

void Console::Bar(const std::string& text) {
    if (terminal_) {
        std::fprintf(err_, "\r%s\033[K", text.c_str());
        std::fflush(err_);
        bar_open_ = true;
    }
}

void Console::Warn(const std::string& text) {
    std::fprintf(err_, "%squorvin-fit: %s\n", bar_open_ ? "\r\033[K" : "", text.c_str());
    std::fflush(err_);
    bar_open_ = false;
}

void Console::Line(const std::string& text) {
    if (terminal_) {
        std::fprintf(err_, "%s%s\n", bar_open_ ? "\r\033[K" : "", text.c_str());
        std::fflush(err_);
        bar_open_ = false;
    }
}

namespace {

void SaveReport(const Options& options, const FitOutcome& outcome) {
    if (options.report) {
        WriteWhole(*options.report, ReportJson(options, outcome));
    }
}

// The run after the path checks; `outcome` holds what was done so far when it throws.
void FitInto(const Options& options, Console& console, FitOutcome& outcome) {
    outcome.cap_bytes = options.cap_bytes;
    const TempDir temp;
    // Made now, so that a folder OUTPUT cannot be written in fails before any encode.
    const OutputDir beside(options.output);
    const fs::path ffmpeg = FindFfmpeg();
    const std::set<std::string> encoders = EncodersOf(ffmpeg);
    const auto need = [&](const char* encoder) {
        if (!encoders.contains(encoder)) {
            throw FitError(ffmpeg.string() + " has no " + encoder +
                           " encoder (see ffmpeg -encoders)");
        }
    };
    need(EncoderOf(options.video));

    outcome.probe = Probe(options.input);
    const MediaInfo& probe = outcome.probe;
    CheckFittable(probe, options.input);
    const int tracks = probe.AudioStreams();
    if (options.audio == AudioCodec::Copy) {
        for (const StreamInfo& s : probe.streams) {
            if (s.kind == StreamKind::Audio && !HoldsAudio(options.container, s.codec)) {
                throw FitError(std::string(ContainerName(options.container)) +
                                   " cannot hold the input's " + s.codec +
                                   " audio: choose --audio-codec " +
                                   AudioCodecName(UsualAudio(options.container)),
                               kExitUsage);
            }
        }
    } else if (tracks > 0) {
        need(EncoderOf(options.audio));
    }
    const StreamInfo& film = probe.streams[static_cast<std::size_t>(probe.video_index)];
    const Job job{options,          ffmpeg,      temp.Path(),
                  probe.duration_s, beside.Fd(), film.width % 2 != 0 || film.height % 2 != 0};
    // By index: a cover picture is a video stream too, and may come first.
    const std::string video = "0:" + std::to_string(probe.video_index);

    // The audio first, on its own, so that the video gets what it really leaves.
    std::vector<plan::AudioTrack> planned_audio;
    const fs::path audio = temp.Path() / "audio.mka";
    if (tracks > 0) {
        std::vector<std::string> args = Front(job);
        args.insert(args.end(), {"-i", FileUrl(options.input), "-map", "0:a", "-vn", "-sn", "-dn"});
        if (options.audio == AudioCodec::Copy) {
            args.insert(args.end(), {"-c:a", "copy"});
        } else {
            outcome.audio_kbps =
                options.audio_kbps != 0
                    ? options.audio_kbps
                    : AutoAudioKbps(options.cap_bytes, probe.duration_s, tracks, options.audio);
            args.insert(args.end(), {"-c:a", EncoderOf(options.audio), "-b:a",
                                     std::to_string(outcome.audio_kbps) + "k"});
        }
        args.insert(args.end(), {"-f", "matroska", FileUrl(audio)});
        outcome.audio_seconds = RunPass(job, args, "audio ", console);
        const MediaInfo measured = MeasurePackets(audio);
        for (const StreamInfo& s : measured.streams) {
            if (s.kind == StreamKind::Audio) {
                plan::AudioTrack track;
                track.bytes = s.packet_bytes;
                track.codec = PlanCodecOf(s.codec);
                if (s.sample_rate > 0) {
                    track.sampleRate = static_cast<std::uint32_t>(s.sample_rate);
                }
                planned_audio.push_back(track);
                outcome.audio_bytes += s.packet_bytes;
            }
        }
    }

    // The window of good sizes, and the first plan aimed in it.
    const auto cap = static_cast<double>(options.cap_bytes);
    outcome.window_high =
        options.cap_bytes - static_cast<std::uint64_t>(std::ceil(cap * options.margin_pct / 100));
    // No tolerance: any size up to the cap will do.
    outcome.window_low =
        options.tolerance_pct == 0
            ? 0
            : static_cast<std::uint64_t>(std::floor(static_cast<double>(outcome.window_high) *
                                                    (1 - options.tolerance_pct / 100)));
    plan::PlanRequest request;
    request.targetBytes =
        static_cast<std::uint64_t>(AimOf({outcome.window_low, outcome.window_high}, 0.5, true));
    request.duration = plan::Reduced(probe.duration_us, 1'000'000);
    if (probe.fps_num > 0 && probe.fps_den > 0) {
        request.frameRate = plan::Reduced(probe.fps_num, probe.fps_den);
    }
    request.container = options.container == Container::Mp4   ? plan::Container::Mp4
                        : options.container == Container::Mkv ? plan::Container::Mkv
                                                              : plan::Container::Webm;
    request.audio = planned_audio;
    const plan::Plan plan = plan::PlanEncode(request);
    outcome.overhead_bytes = plan.overheadBytes;
    outcome.planned_video_bytes = plan.videoBytes;
    // Below this no encoder keeps to the rate; the cap is eaten by the rest.
    constexpr std::uint64_t kLeastVideoBps = 8000;
    if (!plan.fits || plan.videoBps < kLeastVideoBps) {
        // When the audio is most of it, a lower audio rate is what makes room.
        const bool audio_most = outcome.audio_bytes * 2 > options.cap_bytes;
        throw FitError(
            "the cap of " + Grouped(options.cap_bytes) +
            " B leaves no room for video: " + "the audio takes " + Grouped(outcome.audio_bytes) +
            " B and the container about " + Grouped(plan.overheadBytes) + " B" +
            (plan.fits ? ", which leaves " + std::to_string(plan.videoBps) + " bit/s for the video"
                       : "") +
            (!audio_most ? ""
             : options.audio == AudioCodec::Copy
                 ? "; the copied audio alone takes most of the cap: choose --audio-codec " +
                       std::string(AudioCodecName(UsualAudio(options.container))) +
                       " with a low --audio-kbps"
                 : "; the audio alone takes most of the cap: choose a lower --audio-kbps (" +
                       std::to_string(outcome.audio_kbps) + " now)"));
    }
    // The encoders take rates up to about 2 Gbit/s; no clip needs more than this.
    constexpr std::uint64_t kMostVideoBps = 1'000'000'000;
    if (plan.videoBps > kMostVideoBps) {
        throw FitError("the cap of " + Grouped(options.cap_bytes) +
                       " B is beyond any size this clip can use: it would take " +
                       Grouped(plan.videoBps) + " bit/s of video, and the encoders take at most " +
                       Grouped(kMostVideoBps) + "; give a smaller --max");
    }
    if (outcome.audio_bytes * 2 > options.cap_bytes) {
        console.Warn("warning: the audio takes " + Grouped(outcome.audio_bytes) + " B, " +
                     Fill(outcome.audio_bytes, options.cap_bytes) + " of the cap, and leaves " +
                     Grouped(plan.videoBps) + " bit/s for the video" +
                     (options.audio == AudioCodec::Copy
                          ? "; --audio-codec " +
                                std::string(AudioCodecName(UsualAudio(options.container))) +
                                " with a low --audio-kbps leaves it more"
                          : "; a lower --audio-kbps leaves it more"));
    }
    outcome.first_bitrate_bps = plan.videoBps;
    const std::uint64_t fixed = outcome.audio_bytes + plan.overheadBytes;

    {
        std::vector<std::string> args = Front(job);
        args.insert(args.end(), {"-i", FileUrl(options.input), "-map", video, "-an", "-sn", "-dn"});
        AddVideo(args, job, plan.videoBps, 1);
        args.insert(args.end(), {"-f", "null", "/dev/null"});
        Progress ended;
        outcome.pass1_seconds = RunPass(job, args, "pass 1", console, &ended);
        // A cut file still states the running time it was to have. Counted in frames: a
        // first pass of libvpx reports no time.
        const double decoded_s =
            probe.fps_num > 0 && probe.fps_den > 0
                ? static_cast<double>(ended.frame) * probe.fps_den / probe.fps_num
                : static_cast<double>(ended.out_time_us) / 1e6;
        if (ended.end && decoded_s > 0 && decoded_s < probe.duration_s * 0.9) {
            char text[160];
            std::snprintf(text, sizeof text,
                          "warning: the input decodes to %.1f s of the %.1f s it states; it may "
                          "be cut short",
                          decoded_s, probe.duration_s);
            console.Warn(text);
        }
    }

    std::optional<TempBeside> best;
    std::vector<std::int64_t> frames_of; // each attempt's, as ffmpeg counted them
    std::vector<Attempt> seen;
    std::uint64_t rate = plan.videoBps;
    while (true) {
        TempBeside file(beside, "attempt-" + std::to_string(seen.size() + 1) +
                                    options.output.extension().string());
        std::vector<std::string> args = Front(job);
        args.insert(args.end(), {"-i", FileUrl(options.input)});
        if (tracks > 0) {
            args.insert(args.end(), {"-i", FileUrl(audio)});
        }
        args.insert(args.end(), {"-map", video});
        if (tracks > 0) {
            args.insert(args.end(), {"-map", "1:a", "-c:a", "copy"});
        }
        AddVideo(args, job, rate, 2);
        args.insert(args.end(), {"-sn", "-dn", "-map_metadata", "0", "-map_chapters", "-1", "-f",
                                 MuxerName(options.container), "file:" + file.Name()});
        const std::string label = "pass 2 #" + std::to_string(seen.size() + 1);
        Progress ended;
        ended.frame = -1;
        const double seconds = RunPass(job, args, label, console, &ended);
        frames_of.push_back(ended.end ? ended.frame : -1);
        const std::uint64_t size = fs::file_size(file.Path());
        outcome.attempts.push_back({rate, size, seconds});
        seen.push_back({rate, size});
        console.Line("attempt " + std::to_string(seen.size()) + ": " + std::to_string(rate / 1000) +
                     " kbit/s -> " + Grouped(size) + " B (" + Fill(size, options.cap_bytes) +
                     " of the cap)");
        if (size <= outcome.window_high &&
            (!best || size > outcome.attempts[*outcome.chosen].size_bytes)) {
            best = std::move(file);
            outcome.chosen = seen.size() - 1;
        }
        const Step step = NextStep(seen, {outcome.window_low, outcome.window_high}, fixed,
                                   static_cast<std::size_t>(options.attempts));
        if (step.kind == StepKind::Retry) {
            rate = step.bitrate_bps;
            continue;
        }
        if (step.kind == StepKind::IgnoresRate) {
            outcome.chosen.reset();
            outcome.failure = std::string("the encoder ignores the bitrate: ") +
                              EncoderOf(options.video) + " made " + Grouped(size) +
                              " B whatever rate it was given, over the cap of " +
                              Grouped(options.cap_bytes) + " B";
            return;
        }
        if (step.kind == StepKind::NoFit) {
            outcome.chosen.reset();
            outcome.failure = "no attempt of " + std::to_string(seen.size()) +
                              " fit under the cap of " + Grouped(options.cap_bytes) +
                              " B; the smallest was " +
                              Grouped(std::min_element(seen.begin(), seen.end(),
                                                       [](const Attempt& a, const Attempt& b) {
                                                           return a.size_bytes < b.size_bytes;
                                                       })
                                          ->size_bytes) +
                              " B (try more --attempts or a larger --margin)";
            return;
        }
        break;
    }

    // Verified as a whole file before it takes OUTPUT's name: a muxer may end with success on a
    // full disk and leave a file cut short.
    VerifyWhole(best->Path(), {options.cap_bytes, tracks, frames_of[*outcome.chosen], probe.fps_num,
                               probe.fps_den});
    ThrowIfStopped();
    // Before the commit, so that a report that cannot be written leaves no OUTPUT.
    SaveReport(options, outcome);
    best->CommitTo(options.output, options.force);
}

} // namespace

FitOutcome Fit(const Options& options, Console& console) {
    // First, since the report tells of every failure after it.
    if (options.report) {
        CheckReportPath(*options.report, options.input, options.output);
    }
    FitOutcome outcome;
    // A failed run has its report too; failing to write that one must not hide the failure.
    const auto report_failure = [&](const std::string& why) {
        outcome.chosen.reset();
        outcome.failure = why;
        try {
            SaveReport(options, outcome);
        } catch (const FitError&) {
        }
    };
    try {
        CheckPaths(options.input, options.output, options.force);
        FitInto(options, console, outcome);
    } catch (const FitError& error) {
        report_failure(error.what());
        throw;
    } catch (const Interrupted&) {
        report_failure("stopped");
        throw;
    }
    if (!outcome.chosen) {
        SaveReport(options, outcome);
    }
    return outcome;
}

} // namespace quorvin::fit
