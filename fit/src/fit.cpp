// SPDX-License-Identifier: MIT
#include <quorvin/args/lines.h>
#include <quorvin/fit/error.h>
#include <quorvin/fit/files.h>
#include <quorvin/fit/fit.h>
#include <quorvin/fit/picture.h>
#include <quorvin/fit/process.h>
#include <quorvin/fit/progress.h>
#include <quorvin/fit/quality.h>
#include <quorvin/fit/secant.h>
#include <quorvin/fit/verify.h>
#include <quorvin/plan/budget.h>
#include <quorvin/plan/plan.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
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

std::set<std::string> EncodersOf(const fs::path& ffmpeg, const CancelToken& cancel) {
    std::set<std::string> names;
    const ChildResult result = RunChild(
        {ffmpeg.string(), "-hide_banner", "-encoders"},
        [&names](std::string_view line) {
            // " V....D libx264   description": flags, then the name.
            std::istringstream words{std::string(line)};
            std::string flags;
            std::string name;
            if (words >> flags >> name && flags.size() == 6) {
                names.insert(name);
            }
        },
        &cancel);
    if (result.exit_code != 0) {
        throw FitError("cannot list the encoders of " + ffmpeg.string() + TailOf(result.err, 5));
    }
    return names;
}

// The first line of `ffmpeg -version`, less its own name: "5.1.6-0+deb12u1 Copyright ...".
std::string VersionOf(const fs::path& ffmpeg, const CancelToken& cancel) {
    std::string version;
    RunChild(
        {ffmpeg.string(), "-hide_banner", "-version"},
        [&version](std::string_view line) {
            constexpr std::string_view kLead = "ffmpeg version ";
            if (version.empty() && line.starts_with(kLead)) {
                line.remove_prefix(kLead.size());
                version = std::string(line.substr(0, line.find(' ')));
            }
        },
        &cancel);
    return version;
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

// One job on its way: what it was asked, whom it tells, and what it has found so far.
struct Job {
    const FitRequest& request;
    Observer& observer;
    const CancelToken& cancel;
    FitOutcome& outcome;
    Clock::time_point start = Clock::now();
    fs::path ffmpeg{};
    fs::path temp{};
    double duration_s = 0;
    double last_encode_s = 0;   // the latest pass's wall time, to foresee the next one
    int cwd_fd = -1;            // the private folder beside OUTPUT, where the encodes are written
    bool odd_size = false;      // the picture's width or height is odd
    bool single_line = false;   // its width or height is one pixel, which cropping would empty
    bool cut_by_filter = false; // INPUT's video is cut by the filter, not by seeking
    int video_index = 0;        // INPUT's stream the video is made from
    std::string filter{};       // the video filter that makes the planned picture; empty for none
};

// The filter from the source's picture to `to`: the frame rate first, then the size, with
// square pixels whenever the size changes.
std::string FilterFor(const FitPlan& plan, const Picture& to) {
    std::string filter;
    if ((to.fps_num != plan.fps_num || to.fps_den != plan.fps_den) && to.fps_num > 0) {
        filter = "fps=" + std::to_string(to.fps_num) + "/" + std::to_string(to.fps_den);
    }
    if (to.width != plan.width || to.height != plan.height) {
        filter += (filter.empty() ? "" : ",") + std::string("scale=") + std::to_string(to.width) +
                  ":" + std::to_string(to.height) + ":flags=lanczos,setsar=1";
    }
    return filter;
}

// Whether the encodes space the frames of `made` evenly: the fps filter does. Passed through,
// they keep the source's spacing, which a variable frame rate makes uneven, and the rate that
// Matroska or MPEG-TS states is then only a guess from the first frames.
bool EvenlySpaced(const FitPlan& plan, const Picture& made) {
    return made.fps_num > 0 && made.fps_den > 0 &&
           (made.fps_num != plan.fps_num || made.fps_den != plan.fps_den);
}

// Demuxers whose seek lands where the bytes guess rather than on a key frame before the time
// (MPEG-TS and program streams): the video would decode from the next key frame, and the frames
// up to it would be lost.
bool SeeksByGuess(const std::string& format) {
    return format == "mpegts" || format == "mpeg";
}

// Whether a cut is asked for.
bool Cuts(const FitRequest& request) {
    return request.start_us > 0 || request.length_us > 0;
}

void SetSource(Job& job, const MediaInfo& probe) {
    // By index: a cover picture is a video stream too, and may come first.
    job.video_index = probe.video_index;
    const StreamInfo& film = probe.streams[static_cast<std::size_t>(probe.video_index)];
    job.odd_size = film.width % 2 != 0 || film.height % 2 != 0;
    job.single_line = film.width == 1 || film.height == 1;
    const FitRequest& request = job.request;
    job.cut_by_filter = Cuts(request) && SeeksByGuess(probe.format);
}

// The video of input `input`, which is INPUT opened once more.
std::string VideoOf(const Job& job, int input) {
    return std::to_string(input) + ":" + std::to_string(job.video_index);
}

std::vector<std::string> Front(const Job& job) {
    return {job.ffmpeg.string(), "-nostdin",  "-hide_banner", "-loglevel", "error",
            "-nostats",          "-progress", "pipe:1",       "-y"};
}

// Microseconds as ffmpeg's time: "1.500000".
std::string TimeOf(std::int64_t us) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%06lld", static_cast<long long>(us / 1'000'000),
                  static_cast<long long>(us % 1'000'000));
    return text;
}

// The filter the encodes apply to INPUT's picture; empty for none.
std::string EncodeFilter(const Job& job) {
    // x264 and x265 refuse a 4:2:0 picture of odd width or height: the odd line is cropped,
    // unless the picture is scaled to an even size anyway; a single line is padded to two.
    std::string filter = job.filter;
    if (job.odd_size &&
        (job.request.video == VideoCodec::X264 || job.request.video == VideoCodec::X265) &&
        filter.find("scale=") == std::string::npos) {
        const std::string even =
            job.single_line ? "pad=ceil(iw/2)*2:ceil(ih/2)*2" : "crop=trunc(iw/2)*2:trunc(ih/2)*2";
        filter = even + (filter.empty() ? "" : "," + filter);
    }
    if (job.cut_by_filter) {
        // Frames from the cut's start, moved as a seek would move them.
        const FitRequest& request = job.request;
        const std::string start = TimeOf(request.start_us);
        std::string trim = "trim=start=" + start;
        if (request.length_us > 0) {
            trim += ":end=" + TimeOf(request.start_us + request.length_us);
        }
        trim += ",setpts=PTS-" + start + "/TB";
        filter = trim + (filter.empty() ? "" : "," + filter);
    }
    return filter;
}

// HEVC in mp4 under the tag that Apple's players take, whether encoded or copied.
void AddVideoTag(std::vector<std::string>& args, const FitRequest& request) {
    if (request.video == VideoCodec::X265 && request.container == Container::Mp4) {
        args.insert(args.end(), {"-tag:v", "hvc1"});
    }
}

void AddVideo(std::vector<std::string>& args, const Job& job, std::uint64_t bps, int pass) {
    const FitRequest& o = job.request;
    const std::string rate = std::to_string(bps);
    const std::string passlog = (job.temp / "pass").string();
    // Both passes must see the same frames: left to itself ffmpeg passes them through to the
    // null muxer of pass 1 but may duplicate some for a constant-rate container in pass 2, and
    // the encoder then refuses statistics that are one frame short.
    args.insert(args.end(), {"-fps_mode", "passthrough", "-c:v", EncoderOf(o.video), "-b:v", rate});
    if (o.threads > 0) {
        args.insert(args.end(), {"-threads", std::to_string(o.threads)});
    }
    const std::string filter = EncodeFilter(job);
    if (!filter.empty()) {
        args.insert(args.end(), {"-vf", filter});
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
        AddVideoTag(args, o);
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

// Runs one ffmpeg for `stage`, telling the observer how far it is; a failure throws with the
// end of its log.
double RunPass(Job& job, const std::vector<std::string>& args, const Stage& stage,
               Progress* last = nullptr) {
    job.observer.OnStage(stage);
    const auto start = Clock::now();
    ProgressParser parser;
    const ChildResult result = RunChild(
        args,
        [&](std::string_view line) {
            const auto progress = parser.Feed(line);
            if (!progress) {
                return;
            }
            if (last) {
                *last = *progress;
            }
            ProgressReport report;
            report.stage = stage;
            const double position = static_cast<double>(progress->out_time_us) / 1e6;
            report.fraction = progress->end        ? 1.0
                              : job.duration_s > 0 ? std::clamp(position / job.duration_s, 0.0, 1.0)
                                                   : 0;
            report.speed = progress->speed;
            const double elapsed = SecondsSince(start);
            report.elapsed_s = SecondsSince(job.start);
            if (report.fraction > 0) {
                report.seconds_left = elapsed * (1 - report.fraction) / report.fraction;
                // As now foreseen: pass 1 is followed by one pass 2 of about its time, and an
                // attempt of pass 2 by none.
                const double whole = elapsed / report.fraction;
                report.job_seconds_left =
                    report.seconds_left + (stage.phase == Phase::Pass1 ? whole : 0);
                if (stage.phase == Phase::Audio) {
                    // The passes' time is not known yet; the audio's speed is no guide to it.
                    report.job_seconds_left = -1;
                }
            }
            job.observer.OnProgress(report);
        },
        &job.cancel, job.cwd_fd);
    if (result.exit_code != 0) {
        Failure failure{.code = FailureCode::FfmpegFailed,
                        .detail = TailOf(result.err, 8) +
                                  FullHint(job.temp.parent_path(), "TMPDIR") +
                                  FullHint(job.request.output.parent_path(), "OUTPUT's folder"),
                        .phase = stage.phase,
                        .attempt = stage.attempt,
                        .attempts = stage.max_attempts,
                        .exit_code = result.exit_code,
                        .signal = result.signal};
        throw FitError(failure);
    }
    // What ffmpeg said of a pass that still succeeded (its log holds errors only).
    args::ForEachLine(result.err, [&](std::string_view line) {
        if (!line.empty()) {
            job.observer.OnLog(LogLevel::Warning, "ffmpeg: " + std::string(line));
        }
    });
    job.last_encode_s = SecondsSince(start);
    return job.last_encode_s;
}

std::uint64_t EstimatedAudioBytes(AudioChoice audio, const MediaInfo& probe,
                                  const StreamInfo& stream, int kbps) {
    // A copied track's own rate when the container states it; a guess of 128 kbit/s when not.
    const double bps = audio == kCopyAudio
                           ? (stream.bit_rate > 0 ? static_cast<double>(stream.bit_rate) : 128000.0)
                           : kbps * 1000.0;
    return static_cast<std::uint64_t>(std::ceil(bps * probe.duration_s / 8));
}

AudioChoice ResolvedAudio(const FitRequest& request) {
    return request.audio == kAutoAudio ? AudioChoice(UsualAudio(request.container)) : request.audio;
}

// INPUT, cut as asked: seeking before -i decodes from the keyframe before the start and drops
// what comes before it, so the cut is exact to the frame in every pass.
void AddInput(std::vector<std::string>& args, const FitRequest& request) {
    if (request.start_us > 0) {
        args.insert(args.end(), {"-ss", TimeOf(request.start_us)});
    }
    if (request.length_us > 0) {
        args.insert(args.end(), {"-t", TimeOf(request.length_us)});
    }
    args.insert(args.end(), {"-i", FileUrl(request.input)});
}

// INPUT for its video: cut by seeking, or whole when the filter cuts it.
void AddVideoInput(std::vector<std::string>& args, const Job& job) {
    if (job.cut_by_filter) {
        args.insert(args.end(), {"-i", FileUrl(job.request.input)});
    } else {
        AddInput(args, job.request);
    }
}

// The probe as the cut leaves it: its running time is the cut's.
void CutProbe(MediaInfo& probe, const FitRequest& request) {
    if (!Cuts(request)) {
        return;
    }
    // An input with no running time (a raw stream) is refused for that, not for the cut.
    CheckFittable(probe, request.input);
    if (request.start_us >= probe.duration_us) {
        throw FitError("the cut starts at " + TimeOf(request.start_us) +
                       " s, not before the end of " + request.input.string() + " at " +
                       TimeOf(probe.duration_us) + " s");
    }
    const std::int64_t rest = probe.duration_us - request.start_us;
    probe.duration_us = request.length_us > 0 ? std::min(request.length_us, rest) : rest;
    probe.duration_s = static_cast<double>(probe.duration_us) / 1e6;
    probe.frame_count = -1;
    // The chapters ffmpeg carries into the cut: those that reach into it, moved to its start.
    const double start_s = static_cast<double>(request.start_us) / 1e6;
    const double end_s = start_s + probe.duration_s;
    std::vector<ChapterInfo> kept;
    for (ChapterInfo chapter : probe.chapters) {
        if (chapter.end_s >= start_s && chapter.start_s <= end_s) {
            chapter.start_s = std::max(0.0, chapter.start_s - start_s);
            chapter.end_s = std::min(probe.duration_s, chapter.end_s - start_s);
            kept.push_back(chapter);
        }
    }
    probe.chapters = kept;
    // A subtitle's bytes are those of the packets shown within the cut, or reaching into it.
    const std::int64_t end_us = request.start_us + probe.duration_us;
    for (StreamInfo& s : probe.streams) {
        if (s.kind != StreamKind::Subtitle || s.packet_times.empty()) {
            continue;
        }
        s.packet_bytes = 0;
        s.packets = 0;
        for (const PacketTime& time : s.packet_times) {
            if (time.end_us >= request.start_us && time.start_us <= end_us) {
                s.packet_bytes += time.bytes;
                ++s.packets;
            }
        }
    }
}

// Which audio tracks --audio-tracks keeps, in the input's order.
std::vector<bool> KeepAudio(FitPlan& plan, const FitRequest& request, const MediaInfo& probe) {
    const int tracks = probe.AudioStreams();
    const AudioTrackChoice& choice = request.audio_tracks;
    std::vector<bool> keep(static_cast<std::size_t>(tracks), choice.mode == AudioTrackChoice::All);
    if (choice.mode == AudioTrackChoice::First && tracks > 0) {
        keep.front() = true;
    }
    if (choice.mode == AudioTrackChoice::List) {
        for (const int number : choice.numbers) {
            if (number < 1 || number > tracks) {
                throw FitError(Failure{.code = FailureCode::NoSuchAudioTrack,
                                       .path = request.input,
                                       .attempt = number,
                                       .attempts = tracks});
            }
            keep[static_cast<std::size_t>(number - 1)] = true;
        }
    }
    plan.audio_tracks = static_cast<int>(std::count(keep.begin(), keep.end(), true));
    return keep;
}

// What a subtitle stream becomes in the container: "copy", the encoder that converts it, or
// "" when the container cannot hold it. Text becomes the container's own kind (mov_text in
// mp4, WebVTT in webm; mkv holds the usual ones as they are, the rest as SubRip); pictures go
// only where the container holds them.
std::string SubtitleEncoderFor(Container container, const StreamInfo& s) {
    const auto among = [&s](std::initializer_list<std::string_view> names) {
        return std::find(names.begin(), names.end(), s.codec) != names.end();
    };
    const ContainerFacts* facts = FactsOf(container);
    if (!facts) {
        return "";
    }
    if (s.bitmap) {
        return facts->bitmap_subtitles &&
                       among({"dvd_subtitle", "hdmv_pgs_subtitle", "dvb_subtitle"})
                   ? "copy"
                   : "";
    }
    // The text kinds ffmpeg can read back into cues.
    if (!among({"subrip", "ass", "ssa", "webvtt", "mov_text", "text", "microdvd", "subviewer",
                "subviewer1", "sami", "realtext", "jacosub", "mpl2", "pjs", "stl", "vplayer"})) {
        return "";
    }
    if (facts->text_subtitles.empty()) {
        return among({"subrip", "ass", "ssa", "webvtt"}) ? "copy" : "srt";
    }
    return s.codec == facts->text_subtitles ? "copy" : std::string(facts->text_subtitles);
}

// The codec name a subtitle encoder writes, as the finished file reports it.
std::string SubtitleCodecOf(const std::string& encoder) {
    return encoder == "srt" ? "subrip" : encoder;
}

// A stream's title and language, as the container writes them (with room for their tags).
std::uint64_t TagBytes(const std::string& language, const std::string& title) {
    std::uint64_t bytes = 0;
    for (const std::string* tag : {&language, &title}) {
        bytes += tag->empty() ? 0 : 32 + 2 * tag->size();
    }
    return bytes;
}

// The bytes a subtitle stream adds, erring large: its packets as the probe counted them in the
// input or the cut, twice over when converted (styling may become boxes of
// their own, and mov_text writes an empty cue for each gap), a block or sample entry per
// packet, and a kilobyte for the track's own header.
std::uint64_t SubtitleBytes(const StreamInfo& s, bool converted) {
    const std::uint64_t scale = converted ? 2 : 1;
    const std::uint64_t per_packet = converted ? 128 : 64;
    return scale * (s.packet_bytes + s.extra_bytes) + per_packet * s.packets + 1024;
}

void PlanSubtitle(FitPlan& plan, const FitRequest& request, const StreamInfo& s,
                  StreamPlan& stream) {
    if (!request.subtitles) {
        stream.why = StreamWhy::NoSubtitles;
        return;
    }
    const std::string encoder = SubtitleEncoderFor(request.container, s);
    const std::string container = ContainerName(request.container);
    if (encoder.empty()) {
        stream.why = StreamWhy::SubtitleNotHeld;
        plan.warnings.push_back(
            "subtitle #" + std::to_string(s.index) + " (" + s.codec + ") dropped: " +
            (s.bitmap ? std::string("it is made of pictures, which only mkv holds; write .mkv to "
                                    "keep it")
                      : std::string("ffmpeg cannot convert it for ") + container));
        return;
    }
    const bool converted = encoder != "copy";
    stream.fate = converted ? StreamFate::Converted : StreamFate::Kept;
    stream.why = converted ? StreamWhy::SubtitleConverted : StreamWhy::SubtitleCopied;
    stream.encoder = converted ? encoder : "";
    stream.bytes = SubtitleBytes(s, converted) + TagBytes(s.language, s.title);
    plan.subtitle_bytes += stream.bytes;
}

void PlanAttachment(FitPlan& plan, const FitRequest& request, const StreamInfo& s,
                    StreamPlan& stream) {
    stream.name = s.filename;
    if (request.container != Container::Mkv) {
        stream.why = StreamWhy::AttachmentNotHeld;
        plan.warnings.push_back("attachment #" + std::to_string(s.index) + " (" +
                                (s.filename.empty() ? s.codec : s.filename) +
                                ") dropped: only mkv holds attachments; write .mkv to keep it");
        return;
    }
    stream.fate = StreamFate::Kept;
    stream.why = StreamWhy::AttachmentKept;
    // The file, its name and type, and the elements that hold them.
    stream.bytes = s.extra_bytes + s.filename.size() + s.mimetype.size() + 256;
    plan.attachment_bytes += stream.bytes;
}

// Chapters and metadata, and the sum of all that is not audio or video.
void CountTheRest(FitPlan& plan, const FitRequest& request, const MediaInfo& probe) {
    if (request.chapters && !probe.chapters.empty()) {
        plan.chapters = static_cast<int>(probe.chapters.size());
        // mp4 writes them as a text track of its own as well as a list: about 650 B for two.
        plan.chapter_bytes = 1024;
        for (const ChapterInfo& chapter : probe.chapters) {
            plan.chapter_bytes += 128 + 3 * chapter.title.size();
        }
    }
    for (const Tag& tag : probe.tags) {
        // ffmpeg writes its own encoder tag in place of the input's, as every file has.
        std::string key = tag.key;
        std::transform(key.begin(), key.end(), key.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (key != "encoder") {
            plan.metadata_bytes += 64 + 2 * (tag.key.size() + tag.value.size());
        }
    }
    for (const StreamPlan& s : plan.streams) {
        if (s.kind == StreamKind::Audio && s.Written()) {
            plan.metadata_bytes += TagBytes(s.language, s.title);
        }
    }
    plan.metadata_bytes += plan.metadata_bytes > 0 ? 256 : 0;
    plan.extra_bytes =
        plan.subtitle_bytes + plan.chapter_bytes + plan.attachment_bytes + plan.metadata_bytes;
}

// The checks and the streams' fates, which need only the probe.
FitPlan Outline(const FitRequest& request, const MediaInfo& probe) {
    CheckFittable(probe, request.input);
    if (!Holds(request.container, request.video)) {
        throw FitError(Failure{.code = FailureCode::VideoNotHeld,
                               .name = VideoCodecName(request.video),
                               .container = ContainerName(request.container)});
    }
    FitPlan plan;
    plan.audio = ResolvedAudio(request);
    if (plan.audio.mode == AudioChoice::Mode::Encode &&
        !HoldsAudio(request.container, AudioCodecName(plan.audio))) {
        throw FitError(Failure{.code = FailureCode::AudioCodecNotHeld,
                               .name = AudioCodecName(plan.audio),
                               .container = ContainerName(request.container),
                               .detail = AudioCodecName(UsualAudio(request.container))});
    }
    plan.duration_s = probe.duration_s;
    plan.fps_num = probe.fps_num;
    plan.fps_den = probe.fps_den;
    plan.cap_bytes = request.cap_bytes;
    const std::vector<bool> chosen = KeepAudio(plan, request, probe);
    if (plan.audio_tracks > 0 && plan.audio != kCopyAudio) {
        plan.audio_kbps = request.audio_kbps != 0
                              ? request.audio_kbps
                              : AutoAudioKbps(request.cap_bytes, probe.duration_s,
                                              plan.audio_tracks, plan.audio.codec);
    }
    plan.usual_audio_kbps = plan.audio_kbps;
    int audio_number = 0;
    for (const StreamInfo& s : probe.streams) {
        StreamPlan stream{.index = s.index,
                          .kind = s.kind,
                          .codec = s.codec,
                          .language = s.language,
                          .title = s.title,
                          .disposition = s.disposition};
        if (s.kind == StreamKind::Video) {
            if (s.index == probe.video_index) {
                stream.fate = StreamFate::Converted;
                stream.why = StreamWhy::TheFilm;
                stream.encoder = EncoderOf(request.video);
                plan.width = s.width;
                plan.height = s.height;
                plan.sar_num = s.sar_num;
                plan.sar_den = s.sar_den;
            } else {
                stream.why = s.picture ? StreamWhy::CoverPicture : StreamWhy::OtherVideo;
            }
        } else if (s.kind == StreamKind::Audio) {
            stream.number = ++audio_number;
            if (!chosen[static_cast<std::size_t>(audio_number - 1)]) {
                stream.why = StreamWhy::NotChosen; // and never checked against the container
            } else if (plan.audio == kCopyAudio) {
                if (!HoldsAudio(request.container, s.codec)) {
                    throw FitError(
                        Failure{.code = FailureCode::AudioNotHeld,
                                .name = s.codec,
                                .container = ContainerName(request.container),
                                .detail = AudioCodecName(UsualAudio(request.container))});
                }
                stream.fate = StreamFate::Kept;
                stream.why = StreamWhy::AudioCopied;
            } else {
                stream.fate = StreamFate::Converted;
                stream.why = StreamWhy::AudioTrack;
                stream.encoder = EncoderOf(plan.audio);
            }
        } else if (s.kind == StreamKind::Subtitle) {
            PlanSubtitle(plan, request, s, stream);
        } else if (s.kind == StreamKind::Attachment) {
            PlanAttachment(plan, request, s, stream);
        }
        plan.streams.push_back(stream);
    }
    CountTheRest(plan, request, probe);
    return plan;
}

// The picture for the planned rate.
void ChoosePictureFor(FitPlan& plan, const FitRequest& request) {
    const Picture source{plan.width, plan.height, plan.fps_num, plan.fps_den};
    const PictureChoice choice = ChoosePicture(plan.video_bps, source, request.video, request.scale,
                                               request.fps, plan.sar_num, plan.sar_den);
    plan.picture = choice.picture;
    plan.picture_why = choice.why;
    plan.bpp = choice.bpp;
    plan.floor_bpp = choice.floor;
}

// The margin as the exact share the user typed: the option is read into a double, and rounding
// it to a millionth of a percent (the planner's finest --margin) gives the typed decimal back.
plan::Rational MarginShare(double pct) {
    return plan::Reduced(std::llround(pct * 1'000'000), 100'000'000);
}

// Below this no encoder keeps to the rate; the cap is eaten by the rest.
constexpr std::uint64_t kLeastVideoBps = 8000;

// What the planner makes of a request's cap with `audio`: the window and the file's plan.
struct Planned {
    std::uint64_t window_low = 0;
    std::uint64_t window_high = 0;
    std::uint64_t target_bytes = 0;
    plan::Plan result;

    bool LeavesRoom() const { return result.fits && result.video_bps >= kLeastVideoBps; }
};

Planned PlanVideo(const FitRequest& request, const MediaInfo& probe,
                  const std::vector<plan::AudioTrack>& audio, std::uint64_t extra_bytes) {
    Planned planned;
    planned.window_high = plan::BudgetOf(request.cap_bytes, MarginShare(request.margin_pct)).bytes;
    // No tolerance: any size up to the cap will do.
    planned.window_low =
        request.tolerance_pct == 0
            ? 0
            : static_cast<std::uint64_t>(std::floor(static_cast<double>(planned.window_high) *
                                                    (1 - request.tolerance_pct / 100)));
    planned.target_bytes =
        static_cast<std::uint64_t>(AimOf({planned.window_low, planned.window_high}, 0.5, true));
    plan::PlanRequest asked;
    asked.duration = plan::Reduced(probe.duration_us, 1'000'000);
    asked.cap_bytes = planned.target_bytes;
    if (probe.fps_num > 0 && probe.fps_den > 0) {
        asked.frame_rate = plan::Reduced(probe.fps_num, probe.fps_den);
    }
    asked.container = request.container;
    asked.audio = audio;
    asked.extra_bytes = extra_bytes;
    planned.result = plan::PlanEncode(asked);
    return planned;
}

// Each kept audio track as estimated before it is made: encoded as `audio` at `kbps`, or
// copied.
std::vector<plan::AudioTrack> EstimatedTracks(const FitPlan& plan, const MediaInfo& probe,
                                              AudioChoice audio, int kbps) {
    std::vector<plan::AudioTrack> tracks;
    for (const StreamPlan& kept : plan.streams) {
        if (kept.kind == StreamKind::Audio && kept.Written()) {
            const StreamInfo& s = probe.streams[static_cast<std::size_t>(kept.index)];
            plan::AudioTrack track;
            track.bytes = EstimatedAudioBytes(audio, probe, s, kbps);
            track.codec = audio == kCopyAudio ? PlannedCodecOf(s.codec) : audio.codec;
            if (s.sample_rate > 0) {
                track.sample_rate = static_cast<std::uint32_t>(s.sample_rate);
            }
            tracks.push_back(track);
        }
    }
    return tracks;
}

// What would leave the video room, asked of the planner as the failure's own check asks it:
// the highest audio rate under today's (any rate, with the usual codec, for copied audio), no
// lower than the option takes or the codec serves; or, when none does, the smallest cap at
// the least of those rates. The audio is estimated at its rate, as in the dry run; once made,
// each track is taken as it was measured, in proportion to the rate.
void AddRoom(Failure& failure, const FitPlan& plan, const FitRequest& request,
             const MediaInfo& probe, const std::vector<plan::AudioTrack>& audio) {
    const bool copied = plan.audio == kCopyAudio;
    const AudioChoice codec = copied ? AudioChoice(UsualAudio(request.container)) : plan.audio;
    const int least = std::max(kLeastAudioKbps, AudioFloorKbps(codec.codec));
    const bool scaled = plan.audio_measured && !copied && plan.audio_kbps > 0;
    const auto tracks = [&](int kbps) {
        if (!scaled) {
            return EstimatedTracks(plan, probe, codec, kbps);
        }
        std::vector<plan::AudioTrack> at = audio;
        for (plan::AudioTrack& track : at) {
            const auto rate = static_cast<std::uint64_t>(plan.audio_kbps);
            track.bytes =
                (track.bytes.value_or(0) * static_cast<std::uint64_t>(kbps) + rate - 1) / rate;
        }
        return at;
    };
    const auto planned = [&](int kbps, std::uint64_t cap) {
        FitRequest asked = request;
        asked.cap_bytes = cap;
        return PlanVideo(asked, probe, tracks(kbps), plan.extra_bytes);
    };
    if (plan.audio_tracks > 0) {
        int low = least;
        int high = copied ? kMostAudioKbps : plan.audio_kbps - 1;
        if (low <= high && planned(low, request.cap_bytes).LeavesRoom()) {
            // The video's rate falls as the audio's grows: the highest that leaves room.
            while (low < high) {
                const int mid = low + (high - low + 1) / 2;
                if (planned(mid, request.cap_bytes).LeavesRoom()) {
                    low = mid;
                } else {
                    high = mid - 1;
                }
            }
            failure.room_audio_kbps = low;
            failure.room_video_bps = planned(low, request.cap_bytes).result.video_bps;
            return;
        }
    }
    // A rate asked below the codec's floor stays as asked: the encoder does not keep to it, so
    // its bytes are those measured, not a share of them scaled up to the floor.
    const int kbps = plan.audio_tracks == 0           ? 0
                     : copied || plan.audio_kbps <= 0 ? least
                                                      : std::min(plan.audio_kbps, least);
    std::uint64_t short_cap = request.cap_bytes;
    std::uint64_t cap = std::max<std::uint64_t>(request.cap_bytes, 1024);
    constexpr std::uint64_t kLargestCap = std::uint64_t{1} << 60;
    while (!planned(kbps, cap).LeavesRoom()) {
        if (cap >= kLargestCap) {
            return;
        }
        short_cap = cap;
        cap *= 2;
    }
    // The video's rate grows with the cap: the smallest that leaves room.
    while (cap - short_cap > 1) {
        const std::uint64_t mid = short_cap + (cap - short_cap) / 2;
        (planned(kbps, mid).LeavesRoom() ? cap : short_cap) = mid;
    }
    failure.room_cap_bytes = cap;
    failure.room_cap_audio_kbps = kbps;
}

// The window and the rate, from the audio as it is known (estimated or measured). With
// `advise`, a failure says what would leave room.
void Rate(FitPlan& plan, const FitRequest& request, const MediaInfo& probe,
          const std::vector<plan::AudioTrack>& audio, bool advise = true) {
    const Planned planned = PlanVideo(request, probe, audio, plan.extra_bytes);
    plan.window_high = planned.window_high;
    plan.window_low = planned.window_low;
    plan.target_bytes = planned.target_bytes;
    const plan::Rational duration = plan::Reduced(probe.duration_us, 1'000'000);
    plan.audio_bytes = plan::AudioBytesOf(audio, duration);
    std::size_t next = 0;
    for (StreamPlan& s : plan.streams) {
        if (s.kind == StreamKind::Audio && s.Written()) {
            s.bytes = next < audio.size() ? plan::AudioBytesOf(audio[next++], duration) : 0;
        }
    }
    const plan::Plan& result = planned.result;
    plan.overhead_bytes = result.overhead_bytes;
    plan.video_bytes = result.video_bytes;
    plan.video_bps = result.video_bps;
    if (!planned.LeavesRoom()) {
        Failure failure{.code = FailureCode::NoRoomForVideo,
                        .name = AudioCodecName(plan.audio),
                        .container = ContainerName(request.container),
                        .cap_bytes = request.cap_bytes,
                        .audio_bytes = plan.audio_bytes,
                        .overhead_bytes = result.overhead_bytes,
                        .extra_bytes = plan.extra_bytes,
                        .video_bps = result.fits ? result.video_bps : 0,
                        .audio_kbps = plan.audio_kbps};
        if (advise) {
            AddRoom(failure, plan, request, probe, audio);
        }
        throw FitError(failure);
    }
    // The encoders take rates up to about 2 Gbit/s; no clip needs more than this.
    constexpr std::uint64_t kMostVideoBps = 1'000'000'000;
    if (result.video_bps > kMostVideoBps) {
        throw FitError(Failure{.code = FailureCode::CapTooLarge,
                               .cap_bytes = request.cap_bytes,
                               .video_bps = result.video_bps});
    }
    ChoosePictureFor(plan, request);
}

// The audio gives way once even a small picture (360 lines, at most 30 fps) would be under the
// encoder's floor; above that the picture steps down first. The room is the planner's: what a
// file with no audio leaves for video, the container's share taken off.
void YieldAudio(FitPlan& plan, const FitRequest& request, const MediaInfo& probe) {
    if (request.audio_kbps != 0 || plan.audio_kbps == 0 || probe.duration_s <= 0) {
        return;
    }
    Picture small{plan.width, plan.height, probe.fps_num, probe.fps_den};
    if (small.Fps() > 30.5) {
        small.fps_den *= 2;
    }
    if (small.height > 360) {
        small.width = WidthFor(360, plan.width, plan.height, plan.sar_num, plan.sar_den);
        small.height = 360;
    }
    const double floor_bps =
        FloorBpp(request.video) * small.width * small.height * (small.Fps() > 0 ? small.Fps() : 25);
    FitPlan silent = plan;
    try {
        Rate(silent, request, probe, {}, false);
    } catch (const FitError&) {
        return; // no room even without audio: the plan's own check says so
    }
    plan.audio_kbps = YieldingAudioKbps(plan.audio_kbps, plan.audio.codec, plan.audio_tracks,
                                        static_cast<double>(silent.video_bps), floor_bps);
}

// The command lines of the audio (at `kbps` per track), pass 1 and pass 2 (to `file`, at `bps`).
std::vector<std::string> AudioArgs(const Job& job, const FitPlan& plan, const fs::path& audio,
                                   int kbps) {
    std::vector<std::string> args = Front(job);
    AddInput(args, job.request);
    for (const StreamPlan& s : plan.streams) {
        if (s.kind == StreamKind::Audio && s.Written()) {
            args.insert(args.end(), {"-map", "0:" + std::to_string(s.index)});
        }
    }
    args.insert(args.end(), {"-vn", "-sn", "-dn"});
    if (plan.audio == kCopyAudio) {
        args.insert(args.end(), {"-c:a", "copy"});
    } else {
        args.insert(args.end(),
                    {"-c:a", EncoderOf(plan.audio), "-b:a", std::to_string(kbps) + "k"});
    }
    args.insert(args.end(), {"-f", "matroska", FileUrl(audio)});
    return args;
}

std::vector<std::string> Pass1Args(const Job& job) {
    std::vector<std::string> args = Front(job);
    AddVideoInput(args, job);
    args.insert(args.end(), {"-map", VideoOf(job, 0), "-an", "-sn", "-dn"});
    AddVideo(args, job, job.outcome.plan.video_bps, 1);
    args.insert(args.end(), {"-f", "null", "/dev/null"});
    return args;
}

// The subtitles and attachments kept, and every kept track's language, title and disposition,
// as separate words: names and titles come from the input and are never read by a shell.
void AddTheRest(std::vector<std::string>& args, const FitPlan& plan) {
    int audio = 0;
    int subtitle = 0;
    for (const StreamPlan& s : plan.streams) {
        if (!s.Written() || (s.kind != StreamKind::Audio && s.kind != StreamKind::Subtitle &&
                             s.kind != StreamKind::Attachment)) {
            continue;
        }
        if (s.kind == StreamKind::Attachment) {
            args.insert(args.end(), {"-map", "0:" + std::to_string(s.index)});
            continue;
        }
        const bool is_audio = s.kind == StreamKind::Audio;
        const std::string n = std::to_string(is_audio ? audio++ : subtitle++);
        const std::string selector = std::string(is_audio ? "a:" : "s:") + n;
        if (!is_audio) {
            args.insert(args.end(), {"-map", "0:" + std::to_string(s.index), "-c:s:" + n,
                                     s.encoder.empty() ? "copy" : s.encoder});
        }
        if (!s.language.empty()) {
            args.insert(args.end(), {"-metadata:s:" + selector, "language=" + s.language});
        }
        if (!s.title.empty()) {
            args.insert(args.end(), {"-metadata:s:" + selector, "title=" + s.title});
        }
        args.insert(args.end(),
                    {"-disposition:" + selector, s.disposition.empty() ? "0" : s.disposition});
    }
    if (subtitle == 0) {
        args.emplace_back("-sn");
    }
}

// How much later than the picture's start, as the cut counts it, the kept audio begins. The
// audio made first is a file of its own, whose start ffmpeg takes as 0: without this, audio
// that begins after the picture would be moved to its start, out of step with it.
std::int64_t AudioDelayUs(const Job& job) {
    std::optional<std::int64_t> first;
    for (const StreamPlan& s : job.outcome.plan.streams) {
        if (s.kind == StreamKind::Audio && s.Written()) {
            const std::int64_t start =
                job.outcome.probe.streams[static_cast<std::size_t>(s.index)].start_us;
            first = std::min(first.value_or(start), start);
        }
    }
    return first ? std::max<std::int64_t>(0, *first - job.request.start_us) : 0;
}

// With `copy_video`, an attempt's file in the private folder, its video is copied as it is
// rather than encoded: the rest is taken from INPUT as pass 2 takes it.
std::vector<std::string> Pass2Args(const Job& job, const fs::path& audio, std::uint64_t bps,
                                   const std::string& file, const std::string& copy_video = {}) {
    const FitRequest& request = job.request;
    const FitPlan& plan = job.outcome.plan;
    std::vector<std::string> args = Front(job);
    AddInput(args, request);
    if (plan.audio_tracks > 0) {
        if (const std::int64_t delay = AudioDelayUs(job); delay > 0) {
            args.insert(args.end(), {"-itsoffset", TimeOf(delay)});
        }
        args.insert(args.end(), {"-i", FileUrl(audio)});
    }
    // INPUT once more for the video alone, when the filter cuts it and the seek cuts the rest.
    const int next = plan.audio_tracks > 0 ? 2 : 1;
    if (!copy_video.empty()) {
        args.insert(args.end(),
                    {"-i", "file:" + copy_video, "-map", std::to_string(next) + ":v:0"});
    } else if (job.cut_by_filter) {
        args.insert(args.end(), {"-i", FileUrl(request.input), "-map", VideoOf(job, next)});
    } else {
        args.insert(args.end(), {"-map", VideoOf(job, 0)});
    }
    if (plan.audio_tracks > 0) {
        args.insert(args.end(), {"-map", "1:a", "-c:a", "copy"});
    }
    if (copy_video.empty()) {
        AddVideo(args, job, bps, 2);
    } else {
        args.insert(args.end(), {"-c:v", "copy"});
        AddVideoTag(args, request);
    }
    AddTheRest(args, plan);
    // The cut once more on the way out, for what the seek leaves as it was: a cue that begins
    // before the cut would keep its time before 0 (mkv and webm then move every stream later by
    // it, mp4 misplaces its cues), and the chapters and converted cues past its end would stay.
    // The end a frame later, as ffmpeg ends an output more strictly than an input: a cut that
    // begins between two frames would lose its last one.
    if (request.start_us > 0) {
        args.insert(args.end(), {"-ss", "0"});
    }
    if (const Picture& made = plan.picture;
        request.length_us > 0 && made.fps_num > 0 && made.fps_den > 0) {
        const std::int64_t frame_us =
            (std::int64_t{1'000'000} * made.fps_den + made.fps_num - 1) / made.fps_num;
        args.insert(args.end(), {"-t", TimeOf(request.length_us + frame_us)});
    }
    args.insert(args.end(),
                {"-dn", "-map_metadata", "0", "-map_chapters", plan.chapters > 0 ? "0" : "-1", "-f",
                 MuxerName(request.container), "file:" + file});
    return args;
}

// How far the audio's last packet may end before the time ffmpeg reports: its frames, which
// are tens of milliseconds, and the time bases' rounding.
constexpr std::int64_t kAudioEndSlackUs = 100'000;

// Encodes the audio on its own, so that the video gets what it really leaves; returns the
// tracks as measured.
std::vector<plan::AudioTrack> EncodeAudio(Job& job, const FitPlan& plan, const fs::path& audio) {
    std::vector<plan::AudioTrack> tracks;
    if (plan.audio_tracks == 0) {
        return tracks;
    }
    const std::vector<std::string> args = AudioArgs(job, plan, audio, plan.audio_kbps);
    Progress ended;
    job.outcome.audio_seconds = RunPass(job, args, {.phase = Phase::Audio}, &ended);
    const MediaInfo measured = MeasurePackets(audio);
    // ffmpeg ends with success when it cannot write the end of a file (a full $TMPDIR), and the
    // finished file's check reads its video alone: the audio's end is checked here, against
    // what ffmpeg says it wrote.
    std::int64_t written_us = 0;
    for (const StreamInfo& s : measured.streams) {
        written_us = std::max(written_us, s.end_us);
    }
    if (ended.end && written_us + kAudioEndSlackUs < ended.out_time_us) {
        char text[128];
        std::snprintf(
            text, sizeof text, "its audio, made first, ends at %.3f s of the %.3f s encoded",
            static_cast<double>(written_us) / 1e6, static_cast<double>(ended.out_time_us) / 1e6);
        throw FitError(Failure{.code = FailureCode::NotVerified,
                               .path = audio,
                               .detail = text + FullHint(job.temp.parent_path(), "TMPDIR")});
    }
    for (const StreamInfo& s : measured.streams) {
        if (s.kind == StreamKind::Audio) {
            plan::AudioTrack track;
            track.bytes = s.packet_bytes;
            track.codec = PlannedCodecOf(s.codec);
            if (s.sample_rate > 0) {
                track.sample_rate = static_cast<std::uint32_t>(s.sample_rate);
            }
            tracks.push_back(track);
        }
    }
    return tracks;
}

void ThrowIfCancelled(const CancelToken& cancel) {
    if (cancel.Cancelled()) {
        throw FitError(Failure{.code = FailureCode::Cancelled, .signal = cancel.Signal()});
    }
}

// The audio may leave the video too little to look at: said before the passes.
void WarnOfAudio(Job& job, const FitPlan& plan) {
    const FitRequest& request = job.request;
    const std::uint64_t audio_bytes = plan.audio_bytes;
    if (audio_bytes * 2 <= request.cap_bytes) {
        return;
    }
    char share[32];
    std::snprintf(share, sizeof share, "%.1f %%",
                  100.0 * static_cast<double>(audio_bytes) /
                      static_cast<double>(request.cap_bytes));
    job.observer.OnLog(
        LogLevel::Warning,
        "the audio takes " + Grouped(audio_bytes) + " B, " + share + " of the cap, and leaves " +
            Grouped(plan.video_bps) + " bit/s for the video" +
            (plan.audio == kCopyAudio
                 ? "; --audio-codec " + std::string(AudioCodecName(UsualAudio(request.container))) +
                       " with a low --audio-kbps leaves it more"
                 : "; a lower --audio-kbps leaves it more"));
}

// Pass 1, once: its statistics serve every attempt of pass 2.
void EncodePass1(Job& job) {
    const FitPlan& plan = job.outcome.plan;
    const MediaInfo& probe = job.outcome.probe;
    const std::vector<std::string> args = Pass1Args(job);
    Progress ended;
    job.outcome.pass1_seconds += RunPass(job, args, {.phase = Phase::Pass1}, &ended);
    // A cut after the last frame holds none: pass 2 would fail on the empty statistics with a
    // message about the encoder's parameters.
    const FitRequest& request = job.request;
    if (ended.end && ended.frame == 0 && Cuts(request)) {
        throw FitError("the cut from " + TimeOf(request.start_us) + " s holds no frame of " +
                       request.input.string() + "'s video");
    }
    // A cut file still states the running time it was to have. Counted in frames where they
    // are evenly spaced, else by their time, and in frames again when there is none: a first
    // pass of libvpx reports no time.
    const Picture& made = plan.picture;
    const double frames_s = made.fps_num > 0 && made.fps_den > 0
                                ? static_cast<double>(ended.frame) * made.fps_den / made.fps_num
                                : 0;
    const double decoded_s = EvenlySpaced(plan, made) || ended.out_time_us <= 0
                                 ? frames_s
                                 : static_cast<double>(ended.out_time_us) / 1e6;
    if (ended.end && decoded_s > 0 && decoded_s < probe.duration_s * 0.9) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "the input decodes to %.1f s of the %.1f s it states; it may be cut "
                      "short",
                      decoded_s, probe.duration_s);
        job.observer.OnLog(LogLevel::Warning, text);
    }
}

// The file pass 2 chose, with the video frames ffmpeg counted in it.
struct Chosen {
    TempBeside file;
    std::int64_t frames;
};

// The first attempt's rate over the planned one. x265's second pass ends a little under its
// rate where the other encoders centre on it: its first files on clips of 3 to 60 s were 96.7 to
// 98.8 % of the cap, aimed at 98.5 % (docs/fit.md, "A search that finishes").
double FirstRateBias(VideoCodec codec) {
    return codec == VideoCodec::X265 ? 1.008 : 1.0;
}

// The rate of the first attempt of pass 2.
std::uint64_t FirstRate(const FitPlan& plan, VideoCodec codec) {
    return static_cast<std::uint64_t>(static_cast<double>(plan.video_bps) * FirstRateBias(codec));
}

Expected WholeFileOf(const Job& job, std::int64_t frames, const Picture& made);

// The audio takes up a small miss: a file of pass 2 just outside the window gets the audio
// again at a rate that would land it just inside, remuxed with the attempt's video
// as it is. Only for audio of a rate chosen here, and the remuxed file stands for the attempt
// only when it did land in the window: the audio encoders miss their rate too. Cheaper than
// another pass 2 by the whole video encode; a failure costs the trim, not the job.
std::optional<AudioTrim> TrimAudio(Job& job, const PrivateDir& beside, std::uint64_t bps,
                                   int attempt, std::int64_t frames, TempBeside& file) {
    const FitRequest& request = job.request;
    FitOutcome& outcome = job.outcome;
    const FitPlan& plan = outcome.plan;
    const std::uint64_t size = fs::file_size(file.Path());
    const Window window{outcome.window_low, outcome.window_high};
    if (!AudioMayTrim(request, plan) || (size >= window.low && size <= window.high)) {
        return std::nullopt;
    }
    // Inside the window by a quarter of it on the side of the miss, at most 1 % of the cap: the
    // audio's own miss of its new rate is a few hundredths of its bytes.
    const std::uint64_t margin = std::min((window.high - window.low) / 4, window.high / 100);
    const std::uint64_t aim = size > window.high ? window.high - margin : window.low + margin;
    const int to =
        TrimmedAudioKbps(plan.audio_kbps, plan.audio.codec, outcome.audio_bytes, size, aim);
    if (to == 0) {
        return std::nullopt;
    }
    const auto start = Clock::now();
    const double foreseen = job.last_encode_s; // the next pass 2's, not this short one's
    AudioTrim trim{.from_kbps = plan.audio_kbps, .to_kbps = to, .before_bytes = size};
    const fs::path audio = job.temp / "audio-trimmed.mka";
    std::optional<TempBeside> remuxed;
    try {
        // ffmpeg ends with success when it cannot write the file's end (a full TMPDIR), and the
        // remux would then take the audio cut short for whole: with -xerror that is a failure.
        std::vector<std::string> args = AudioArgs(job, plan, audio, to);
        args.insert(args.begin() + 1, "-xerror");
        RunPass(job, args, {.phase = Phase::Audio});
        for (const StreamInfo& s : MeasurePackets(audio).streams) {
            if (s.kind == StreamKind::Audio) {
                trim.audio_bytes += s.packet_bytes;
                trim.track_bytes.push_back(s.packet_bytes);
            }
        }
        remuxed.emplace(beside, "attempt-" + std::to_string(attempt) + "-audio" +
                                    request.output.extension().string());
        RunPass(job, Pass2Args(job, audio, bps, remuxed->Name(), file.Name()),
                {.phase = Phase::Audio});
        trim.size_bytes = fs::file_size(remuxed->Path());
        // A muxer may end with success on a full disk and leave the file cut short: a remux
        // that would stand for the attempt must be whole, or the attempt stays as it was.
        if (trim.size_bytes >= window.low && trim.size_bytes <= window.high) {
            VerifyWhole(remuxed->Path(), WholeFileOf(job, frames, plan.picture));
        }
    } catch (const FitError& error) {
        ThrowIfCancelled(job.cancel);
        job.observer.OnLog(LogLevel::Warning, "the audio could not be made again at " +
                                                  std::to_string(to) + " kbit/s; attempt " +
                                                  std::to_string(attempt) +
                                                  " is kept as it was: " + error.what());
        remuxed.reset();
    }
    std::error_code ignored;
    fs::remove(audio, ignored);
    job.last_encode_s = foreseen;
    trim.seconds = SecondsSince(start);
    trim.kept = remuxed && trim.size_bytes >= window.low && trim.size_bytes <= window.high;
    if (remuxed) {
        job.observer.OnLog(LogLevel::Info,
                           "attempt " + std::to_string(attempt) + " made " + Grouped(size) +
                               " B; with the audio " + AudioTrimText(trim) + ": " +
                               Grouped(trim.size_bytes) + " B" +
                               (trim.kept ? "" : ", still outside the window: not kept"));
    }
    if (trim.kept) {
        file = std::move(*remuxed);
    }
    return trim;
}

// Pass 2 until the search keeps an attempt; throws when none can be had.
Chosen SearchPass2(Job& job, const PrivateDir& beside, const fs::path& audio) {
    const FitRequest& request = job.request;
    FitOutcome& outcome = job.outcome;
    FitPlan& plan = outcome.plan;
    std::vector<std::optional<TempBeside>> files; // each attempt's, while it may be kept
    std::vector<std::int64_t> frames_of;          // each attempt's, as ffmpeg counted them
    SearchHooks hooks;
    hooks.encode = [&](std::uint64_t rate) {
        TempBeside file(beside, "attempt-" + std::to_string(outcome.attempts.size() + 1) +
                                    request.output.extension().string());
        const std::vector<std::string> args = Pass2Args(job, audio, rate, file.Name());
        const Stage stage{.phase = Phase::Pass2,
                          .attempt = static_cast<int>(outcome.attempts.size()) + 1,
                          .max_attempts = request.attempts};
        Progress ended;
        ended.frame = -1;
        const double seconds = RunPass(job, args, stage, &ended);
        // A trimmed file holds the same video frames: the video is copied.
        frames_of.push_back(ended.end ? ended.frame : -1);
        const std::optional<AudioTrim> trim =
            TrimAudio(job, beside, rate, stage.attempt, frames_of.back(), file);
        const std::uint64_t size = fs::file_size(file.Path());
        const AttemptRecord record{.bitrate_bps = rate,
                                   .size_bytes = size,
                                   .seconds = seconds,
                                   .number = stage.attempt,
                                   .max_attempts = request.attempts,
                                   .cap_bytes = request.cap_bytes,
                                   .in_window =
                                       size >= outcome.window_low && size <= outcome.window_high,
                                   .picture = plan.picture,
                                   .trim = trim};
        outcome.attempts.push_back(record);
        files.emplace_back(std::move(file));
        job.observer.OnAttempt(record);
        return size;
    };
    hooks.keep = [&](std::optional<std::size_t> kept) {
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (i != kept) {
                files[i].reset();
            }
        }
    };
    hooks.retry = [&](const Attempt& last, std::uint64_t next_bps) {
        job.observer.OnLog(
            LogLevel::Info,
            "attempt " + std::to_string(outcome.attempts.size()) + " is " +
                (last.size_bytes > outcome.window_high ? "over the cap" : "under the window") +
                ": pass 2 again at " + std::to_string(next_bps / 1000) + " kbit/s");
    };
    hooks.smaller = [&](double most_pixels) {
        const Picture source{plan.width, plan.height, plan.fps_num, plan.fps_den};
        const auto smaller =
            StepDown(plan.picture, source, request.scale, plan.sar_num, plan.sar_den, most_pixels);
        if (!smaller) {
            return false;
        }
        const auto size = [](const Picture& p) {
            return std::to_string(p.width) + "x" + std::to_string(p.height);
        };
        // The encoder cannot come down to the rate at this size: fewer pixels, the same
        // budget, and pass 1 again for them.
        std::string line = std::string(EncoderOf(request.video)) +
                           " does not come down to the rate at " + size(plan.picture) +
                           ": trying " + size(*smaller);
        const auto next = StepDown(plan.picture, source, request.scale, plan.sar_num, plan.sar_den);
        if (next && *next != *smaller) {
            char share[16];
            std::snprintf(share, sizeof share, "%.0f %%", 100 * most_pixels);
            line += ", past " + size(*next) + ": its smallest file needs at most " + share +
                    " of the pixels";
        }
        job.observer.OnLog(LogLevel::Info, line);
        plan.picture = *smaller;
        plan.picture_why = PictureWhy::NotFollowed;
        plan.bpp = BitsPerPixel(plan.video_bps, plan.picture);
        job.filter = FilterFor(plan, plan.picture);
        EncodePass1(job);
        return true;
    };
    hooks.floor_bps = [&] {
        const Picture& p = plan.picture;
        return static_cast<std::uint64_t>(FloorBpp(request.video) * p.width * p.height *
                                          (p.Fps() > 0 ? p.Fps() : 25));
    };
    const SearchEnd end =
        Search(FirstRate(plan, request.video), {outcome.window_low, outcome.window_high},
               outcome.audio_bytes + plan.overhead_bytes + plan.extra_bytes,
               static_cast<std::size_t>(request.attempts), outcome.probe.duration_s, hooks);
    const std::uint64_t smallest =
        std::min_element(
            end.seen.begin() + static_cast<std::ptrdiff_t>(end.picture_from), end.seen.end(),
            [](const Attempt& a, const Attempt& b) { return a.size_bytes < b.size_bytes; })
            ->size_bytes;
    switch (end.kind) {
    case StepKind::IgnoresRate:
        outcome.stopped = StopReason::IgnoresRate;
        throw FitError(Failure{.code = FailureCode::IgnoresRate,
                               .name = EncoderOf(request.video),
                               .cap_bytes = request.cap_bytes,
                               .size_bytes = smallest});
    case StepKind::NoFit:
        outcome.stopped = StopReason::NoFit;
        throw FitError(Failure{.code = FailureCode::NoFit,
                               .attempts = static_cast<int>(outcome.attempts.size()),
                               .cap_bytes = request.cap_bytes,
                               .size_bytes = smallest});
    case StepKind::Accept:
    case StepKind::Plateau:
    case StepKind::Retry:
        break;
    }
    const std::size_t chosen = *end.chosen;
    outcome.chosen = chosen;
    if (const std::optional<AudioTrim>& trim = outcome.attempts[chosen].trim; trim && trim->kept) {
        // The plan's rate stays as planned; the bytes are those the file holds.
        outcome.audio_kbps = trim->to_kbps;
        outcome.audio_bytes = plan.audio_bytes = trim->audio_bytes;
        std::size_t next = 0;
        for (StreamPlan& s : plan.streams) {
            if (s.kind == StreamKind::Audio && s.Written() && next < trim->track_bytes.size()) {
                s.bytes = trim->track_bytes[next++];
            }
        }
    }
    outcome.stopped = end.kind == StepKind::Plateau        ? StopReason::ContentFull
                      : outcome.attempts[chosen].in_window ? StopReason::InWindow
                                                           : StopReason::BestUnder;
    return {std::move(*files[chosen]), frames_of[chosen]};
}

// The streams besides the video that the finished file must hold, in the order they are
// written: audio, subtitles, attachments.
std::vector<ExpectedStream> ExpectedOf(const FitPlan& plan) {
    std::vector<ExpectedStream> streams;
    for (const StreamKind kind :
         {StreamKind::Audio, StreamKind::Subtitle, StreamKind::Attachment}) {
        for (const StreamPlan& s : plan.streams) {
            if (s.kind != kind || !s.Written()) {
                continue;
            }
            // A copy may read back under another of its codec's names (ssa as ass), and a
            // language not of three letters may be written as "und": those are not checked.
            std::string codec;
            if (kind == StreamKind::Audio && plan.audio != kCopyAudio) {
                codec = AudioCodecName(plan.audio);
            } else if (kind == StreamKind::Subtitle && !s.encoder.empty()) {
                codec = SubtitleCodecOf(s.encoder);
            }
            const bool iso = s.language.size() == 3 && s.language != "und" &&
                             std::all_of(s.language.begin(), s.language.end(),
                                         [](char c) { return c >= 'a' && c <= 'z'; });
            streams.push_back(
                {.kind = kind, .codec = codec, .language = iso ? s.language : std::string()});
        }
    }
    return streams;
}

// What a finished file of `frames` video frames at the picture `made` must be.
Expected WholeFileOf(const Job& job, std::int64_t frames, const Picture& made) {
    const FitRequest& request = job.request;
    const FitPlan& plan = job.outcome.plan;
    const bool even = EvenlySpaced(plan, made);
    return {.cap_bytes = request.cap_bytes,
            .streams = ExpectedOf(plan),
            .chapters = Cuts(request) ? -1 : plan.chapters,
            .video_frames = frames,
            .fps_num = even ? made.fps_num : 0,
            .fps_den = even ? made.fps_den : 0};
}

// The kept file's SSIM against INPUT's cut taken through the encodes' own filter, so that both
// pictures have the same size and frames. A measurement that fails costs the figure, not the
// file; a cancel still stops the job. `kept` is named in the private folder, where ffmpeg runs.
void MeasureQuality(Job& job, const std::string& kept) {
    FitOutcome& outcome = job.outcome;
    const auto start = Clock::now();
    std::vector<std::string> args = {job.ffmpeg.string(), "-nostdin",  "-hide_banner",
                                     "-nostats",          "-progress", "pipe:1"};
    AddVideoInput(args, job);
    args.insert(args.end(), {"-i", "file:" + kept});
    const std::string filter = EncodeFilter(job);
    // Each side from its first frame: an encoder's delay or an edit list must not pair a frame
    // with its neighbour.
    args.insert(args.end(), {"-filter_complex",
                             "[1:V:0]setpts=PTS-STARTPTS[kept];[" + VideoOf(job, 0) + "]" +
                                 (filter.empty() ? "" : filter + ",") +
                                 "setpts=PTS-STARTPTS[source];[kept][source]ssim",
                             // Only the pictures: the audio and subtitles kept are not decoded.
                             "-an", "-sn", "-dn", "-f", "null", "-"});
    const Stage stage{.phase = Phase::Verify};
    ProgressParser parser;
    const ChildResult result = RunChild(
        args,
        [&](std::string_view line) {
            const auto progress = parser.Feed(line);
            if (!progress) {
                return;
            }
            ProgressReport report;
            report.stage = stage;
            const double position = static_cast<double>(progress->out_time_us) / 1e6;
            report.fraction = progress->end        ? 1.0
                              : job.duration_s > 0 ? std::clamp(position / job.duration_s, 0.0, 1.0)
                                                   : 0;
            report.speed = progress->speed;
            report.elapsed_s = SecondsSince(job.start);
            job.observer.OnProgress(report);
        },
        &job.cancel, job.cwd_fd);
    outcome.quality_seconds = SecondsSince(start);
    const std::optional<double> ssim = result.exit_code == 0 ? SsimOfLog(result.err) : std::nullopt;
    if (!ssim) {
        job.observer.OnLog(LogLevel::Warning,
                           "the quality could not be measured" + TailOf(result.err, 4));
        return;
    }
    outcome.ssim = ssim;
}

void Run(Job& job) {
    const FitRequest& request = job.request;
    FitOutcome& outcome = job.outcome;
    job.observer.OnStage({.phase = Phase::Probe});
    CheckPaths(request.input, request.output, request.force);
    outcome.cap_bytes = request.cap_bytes;
    const TempDir temp;
    job.temp = temp.Path();
    // Made now, so that a folder OUTPUT cannot be written in fails before any encode.
    const OutputDir beside(request.output);
    job.cwd_fd = beside.Fd();
    job.ffmpeg = FindFfmpeg(request.ffmpeg);
    outcome.ffmpeg_version = VersionOf(job.ffmpeg, job.cancel);
    const std::set<std::string> encoders = EncodersOf(job.ffmpeg, job.cancel);
    const auto need = [&](const std::string& encoder) {
        if (!encoders.contains(encoder)) {
            throw FitError(
                Failure{.code = FailureCode::EncoderMissing, .path = job.ffmpeg, .name = encoder});
        }
    };
    need(EncoderOf(request.video));

    outcome.probe = Probe(request.input);
    CutProbe(outcome.probe, request);
    const MediaInfo& probe = outcome.probe;
    FitPlan& plan = outcome.plan;
    plan = Outline(request, probe);
    YieldAudio(plan, request, probe);
    if (plan.audio_tracks > 0 && plan.audio != kCopyAudio) {
        need(EncoderOf(plan.audio));
    }
    outcome.audio_kbps = plan.audio_kbps;
    job.duration_s = probe.duration_s;
    SetSource(job, probe);

    const fs::path audio = temp.Path() / "audio.mka";
    const std::vector<plan::AudioTrack> tracks = EncodeAudio(job, plan, audio);
    plan.audio_measured = true;
    Rate(plan, request, probe, tracks);
    outcome.audio_bytes = plan.audio_bytes;
    outcome.window_low = plan.window_low;
    outcome.window_high = plan.window_high;
    outcome.overhead_bytes = plan.overhead_bytes;
    outcome.planned_video_bytes = plan.video_bytes;
    outcome.first_bitrate_bps = plan.video_bps;
    job.filter = FilterFor(plan, plan.picture);
    job.observer.OnPlan(plan);
    for (const std::string& warning : plan.warnings) {
        job.observer.OnLog(LogLevel::Warning, warning);
    }
    WarnOfAudio(job, plan);

    EncodePass1(job);
    Chosen chosen = SearchPass2(job, beside, audio);

    // Verified as a whole file before it takes OUTPUT's name: a muxer may end with success on a
    // full disk and leave a file cut short.
    job.observer.OnStage({.phase = Phase::Verify});
    const Picture& made = outcome.attempts[*outcome.chosen].picture;
    VerifyWhole(chosen.file.Path(), WholeFileOf(job, chosen.frames, made));
    if (request.measure_quality) {
        MeasureQuality(job, chosen.file.Name());
    }
    ThrowIfCancelled(job.cancel);
    job.observer.OnStage({.phase = Phase::Commit});
    outcome.total_seconds = SecondsSince(job.start);
    job.observer.OnCommitting(outcome);
    chosen.file.CommitTo(request.output, request.force);
}

} // namespace

std::vector<std::vector<std::string>> PlannedCommands(const FitRequest& request,
                                                      const FitPlan& plan, const MediaInfo& probe) {
    Observer none;
    const CancelToken never;
    FitOutcome outcome;
    outcome.probe = probe;
    outcome.plan = plan;
    Job job{.request = request, .observer = none, .cancel = never, .outcome = outcome};
    try {
        job.ffmpeg = FindFfmpeg(request.ffmpeg);
    } catch (const FitError&) {
        job.ffmpeg = "ffmpeg";
    }
    job.temp = "TMP";
    SetSource(job, probe);
    job.filter = FilterFor(plan, plan.picture);
    const fs::path audio = job.temp / "audio.mka";
    std::vector<std::vector<std::string>> commands;
    if (plan.audio_tracks > 0) {
        commands.push_back(AudioArgs(job, plan, audio, plan.audio_kbps));
    }
    commands.push_back(Pass1Args(job));
    commands.push_back(Pass2Args(job, audio, FirstRate(plan, request.video),
                                 "attempt-1" + request.output.extension().string()));
    return commands;
}

MediaInfo CutOf(const FitRequest& request, const MediaInfo& whole) {
    MediaInfo probe = whole;
    CutProbe(probe, request);
    return probe;
}

FitPlan Plan(const FitRequest& request, const MediaInfo& whole) {
    const MediaInfo probe = CutOf(request, whole);
    FitPlan plan = Outline(request, probe);
    YieldAudio(plan, request, probe);
    Rate(plan, request, probe, EstimatedTracks(plan, probe, plan.audio, plan.audio_kbps));
    return plan;
}

bool AudioMayTrim(const FitRequest& request, const FitPlan& plan) {
    return request.audio_kbps == 0 && plan.audio_tracks > 0 && plan.audio != kCopyAudio;
}

std::string AudioTrimText(const AudioTrim& trim) {
    return std::string(trim.to_kbps < trim.from_kbps ? "lowered" : "raised") + " from " +
           std::to_string(trim.from_kbps) + " to " + std::to_string(trim.to_kbps) + " kbit/s";
}

int TrimmedAudioKbps(int kbps, AudioCodec codec, std::uint64_t audio_bytes,
                     std::uint64_t size_bytes, std::uint64_t aim_bytes) {
    // The files of pass 2 just outside the window on the tests' and the bench's clips needed 6 to
    // 14 % of the audio's rate; the next ones 28 % (under AAC's floor) and over 40 %, where Opus
    // on a 3 s clip made a quarter fewer bytes than foreseen (docs/fit.md, "The audio takes up a
    // small miss").
    const double wanted = static_cast<double>(audio_bytes) + static_cast<double>(aim_bytes) -
                          static_cast<double>(size_bytes);
    if (kbps <= 0 || audio_bytes == 0 || wanted <= 0) {
        return 0;
    }
    // Rounded down: a rate a little low errs toward the cap's safe side. Bounded while a double:
    // a short audio track and a large miss point to rates no int holds.
    const double to = std::floor(kbps * wanted / static_cast<double>(audio_bytes));
    if (to == kbps || std::abs(to - kbps) * 100 > kAudioTrimMostPct * kbps ||
        to < AudioFloorKbps(codec)) {
        return 0;
    }
    return static_cast<int>(to);
}

std::string PictureSentence(const FitPlan& plan) {
    const auto shown = [](const Picture& p) { return PictureText(p); };
    std::string encoder = "the encoder";
    for (const StreamPlan& s : plan.streams) {
        if (s.why == StreamWhy::TheFilm) {
            encoder = s.encoder;
        }
    }
    const Picture source{plan.width, plan.height, plan.fps_num, plan.fps_den};
    char figures[96];
    std::snprintf(figures, sizeof figures, "%.3f bit/pixel; %s's floor %.3f", plan.bpp,
                  encoder.c_str(), plan.floor_bpp);
    std::string line = "picture " + shown(plan.picture);
    switch (plan.picture_why) {
    case PictureWhy::Source:
        line += ", as the source";
        break;
    case PictureWhy::Asked:
        line += ", as asked, from " + shown(source);
        break;
    case PictureWhy::BelowFloor:
        line += ", from " + shown(source) + ": too few bits per pixel there";
        break;
    case PictureWhy::LastRung:
        line += ", from " + shown(source) + ": the smallest step, still under the floor";
        break;
    case PictureWhy::NotFollowed:
        line += ", from " + shown(source) + ": the encoder did not come down to the rate larger";
        break;
    }
    line += " (" + std::string(figures) + ")";
    if (plan.audio_kbps < plan.usual_audio_kbps) {
        line += "; audio lowered from " + std::to_string(plan.usual_audio_kbps) + " to " +
                std::to_string(plan.audio_kbps) + " kbit/s to leave the picture room";
    }
    return line;
}

const char* StreamFateName(StreamFate fate) {
    switch (fate) {
    case StreamFate::Kept:
        return "kept";
    case StreamFate::Converted:
        return "converted";
    case StreamFate::Dropped:
        break;
    }
    return "dropped";
}

const char* StreamWhyName(StreamWhy why) {
    switch (why) {
    case StreamWhy::TheFilm:
        return "the-film";
    case StreamWhy::CoverPicture:
        return "cover-picture";
    case StreamWhy::OtherVideo:
        return "other-video";
    case StreamWhy::AudioTrack:
        return "audio-track";
    case StreamWhy::AudioCopied:
        return "audio-copied";
    case StreamWhy::NotChosen:
        return "not-chosen";
    case StreamWhy::SubtitleCopied:
        return "subtitle-copied";
    case StreamWhy::SubtitleConverted:
        return "subtitle-converted";
    case StreamWhy::NoSubtitles:
        return "no-subtitles";
    case StreamWhy::SubtitleNotHeld:
        return "subtitle-not-held";
    case StreamWhy::AttachmentKept:
        return "attachment-kept";
    case StreamWhy::AttachmentNotHeld:
        return "attachment-not-held";
    case StreamWhy::NotCarried:
        break;
    }
    return "not-carried";
}

const char* StopReasonName(StopReason reason) {
    switch (reason) {
    case StopReason::None:
        return "none";
    case StopReason::InWindow:
        return "in-window";
    case StopReason::BestUnder:
        return "best-under-cap";
    case StopReason::NoFit:
        return "no-fit";
    case StopReason::IgnoresRate:
        return "ignores-rate";
    case StopReason::ContentFull:
        break;
    }
    return "content-full";
}

FitOutcome Fit(const FitRequest& request, Observer& observer, const CancelToken& cancel) {
    FitOutcome outcome;
    Job job{.request = request, .observer = observer, .cancel = cancel, .outcome = outcome};
    try {
        Run(job);
    } catch (const FitError& error) {
        outcome.failure = error.Fault();
    } catch (const std::exception& error) {
        outcome.failure = Failure{.code = FailureCode::Other, .detail = error.what()};
    }
    if (outcome.failure) {
        outcome.chosen.reset();
    }
    outcome.total_seconds = SecondsSince(job.start);
    return outcome;
}

} // namespace quorvin::fit
