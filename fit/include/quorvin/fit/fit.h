// SPDX-License-Identifier: MIT
#pragma once

#include <quorvin/fit/cancel.h>
#include <quorvin/fit/error.h>
#include <quorvin/fit/failure.h>
#include <quorvin/fit/options.h>
#include <quorvin/fit/picture.h>
#include <quorvin/fit/probe.h>
#include <quorvin/fit/request.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvin::fit {

// What becomes of one input stream, and why.
enum class StreamFate { Kept, Converted, Dropped };
enum class StreamWhy {
    TheFilm,           // the video: encoded to the planned rate
    CoverPicture,      // a picture attached to the file, not the film
    OtherVideo,        // a second video stream: only one is encoded
    AudioTrack,        // encoded at the planned audio rate
    AudioCopied,       // --audio-codec copy
    NotChosen,         // an audio track --audio-tracks leaves out
    SubtitleCopied,    // a subtitle the container holds as it is
    SubtitleConverted, // a text subtitle written as the container's own kind
    NoSubtitles,       // --no-subtitles
    SubtitleNotHeld,   // a picture subtitle outside mkv, or text ffmpeg cannot convert
    AttachmentKept,    // a file attached to an mkv (a font)
    AttachmentNotHeld, // only mkv holds attachments
    NotCarried,        // data streams are not written
};
const char* StreamFateName(StreamFate fate); // "kept", "converted", "dropped"
const char* StreamWhyName(StreamWhy why);    // "the-film", "cover-picture", ...
struct StreamPlan {
    int index = 0;
    StreamKind kind = StreamKind::Other;
    std::string codec{}; // the input's
    StreamFate fate = StreamFate::Dropped;
    StreamWhy why = StreamWhy::NotCarried;
    std::string encoder{};  // ffmpeg's, when converted
    std::string language{}; // as the input tags it, and as it is written
    std::string title{};
    std::string disposition{}; // ffmpeg's -disposition words, "" for none
    std::string name{};        // an attachment's file name
    int number = 0;            // audio: its track number as --audio-tracks counts, from 1
    std::uint64_t bytes = 0;   // its budget: audio as planned, the others' estimate; 0 dropped
    bool Written() const { return fate != StreamFate::Dropped; }
};

// The figures the encodes follow. Before the audio is encoded its bytes are estimated from its
// rate (audio_measured false); Fit plans again once it has measured them.
struct FitPlan {
    double duration_s = 0;
    int width = 0;
    int height = 0;
    int fps_num = 0; // 0/0 when unknown
    int fps_den = 0;
    std::uint64_t cap_bytes = 0;
    std::uint64_t window_low = 0;  // the cap less margin and tolerance
    std::uint64_t window_high = 0; // the cap less margin
    std::uint64_t target_bytes = 0;
    AudioChoice audio = kAutoAudio; // as it will be written; Auto resolved
    int audio_kbps = 0;             // per track; 0 for copy or no audio
    int audio_tracks = 0;
    std::uint64_t audio_bytes = 0;
    bool audio_measured = false;
    std::uint64_t overhead_bytes = 0; // the container's
    // What the rest costs, taken off the video's budget: kept subtitles, chapters,
    // attachments and metadata (an estimate that errs large; see StreamBytes).
    std::uint64_t subtitle_bytes = 0;
    std::uint64_t chapter_bytes = 0;
    std::uint64_t attachment_bytes = 0;
    std::uint64_t metadata_bytes = 0;
    std::uint64_t extra_bytes = 0;       // their sum
    int chapters = 0;                    // kept
    std::vector<std::string> warnings{}; // what is dropped that the user may miss
    std::uint64_t video_bytes = 0;
    std::uint64_t video_bps = 0; // the first pass 2's rate
    std::vector<StreamPlan> streams{};
    // The picture as encoded (width, height and frame rate above are the source's), and why.
    Picture picture{};
    PictureWhy picture_why = PictureWhy::Source;
    double bpp = 0;       // at `picture`
    double floor_bpp = 0; // the encoder's
    int sar_num = 0;      // the source's pixel shape, 0/0 when square
    int sar_den = 0;
    int usual_audio_kbps = 0; // before yielding to the picture; audio_kbps when it did not
};

// The picture's choice in a sentence: "picture 320x240 at 25 fps, as the source (0.081
// bit/pixel; libx264's floor 0.018)", and the audio's when it gave way.
std::string PictureSentence(const FitPlan& plan);

// Plans a job from its probe without running anything: the checks that need no encode (the
// video, the duration, the audio the container can hold, room left for video), then the rate.
// The probe is INPUT's whole; the plan is for the request's cut. Throws FitError.
FitPlan Plan(const FitRequest& request, const MediaInfo& probe);

// INPUT's whole probe as the request's cut leaves it, as the run reports it: the cut's running
// time, and the chapters and subtitle bytes within it. Throws FitError when the cut starts past
// the end.
MediaInfo CutOf(const FitRequest& request, const MediaInfo& whole);

// The ffmpeg command lines a job with this plan would run first: the audio (when there is
// some), pass 1 and the first pass 2, with TMP for its private folder.
std::vector<std::vector<std::string>> PlannedCommands(const FitRequest& request,
                                                      const FitPlan& plan, const MediaInfo& probe);

// How far, in % of its rate, the audio may move to take up a small miss of pass 2.
inline constexpr int kAudioTrimMostPct = 15;

// Whether the audio may take up a small miss at all: there is audio, it is encoded, and its rate
// is chosen here rather than given.
bool AudioMayTrim(const FitRequest& request, const FitPlan& plan);

// The audio rate per track that would take up a miss of pass 2's file (`size_bytes`, outside the
// window) so that the file lands at `aim_bytes`: the audio's measured `audio_bytes` scaled by
// the bytes it must give or take. 0 when the audio should not: the rate would move by more than
// kAudioTrimMostPct of `kbps` or not at all, or go under the codec's floor (AudioFloorKbps).
int TrimmedAudioKbps(int kbps, AudioCodec codec, std::uint64_t audio_bytes,
                     std::uint64_t size_bytes, std::uint64_t aim_bytes);

// One stage of a job as the observer sees it: pass 2 carries its attempt, n of at most N.
struct Stage {
    Phase phase = Phase::Probe;
    int attempt = 0;      // pass 2: from 1
    int max_attempts = 0; // pass 2: the request's attempts
};

struct ProgressReport {
    Stage stage{};
    double fraction = 0;          // of this stage, 0 to 1
    double speed = 0;             // against real time; 0 while unknown
    double seconds_left = -1;     // of this stage; -1 while unknown
    double job_seconds_left = -1; // of the whole job as now foreseen; -1 while unknown
    double elapsed_s = 0;         // since the job began
};

// A file just outside the window got its audio again at another rate, remuxed with the
// attempt's video as it was (see TrimmedAudioKbps).
struct AudioTrim {
    int from_kbps = 0; // per track
    int to_kbps = 0;
    std::uint64_t before_bytes = 0;           // pass 2's own file
    std::uint64_t size_bytes = 0;             // the remuxed file
    std::uint64_t audio_bytes = 0;            // its audio, measured, all tracks
    std::vector<std::uint64_t> track_bytes{}; // the same per track
    double seconds = 0;                       // wall time of the audio's encode and the remux
    bool kept = false;                        // it landed in the window and stands for the attempt
};

// "lowered from 32 to 28 kbit/s", as the log and the summary say it.
std::string AudioTrimText(const AudioTrim& trim);

struct AttemptRecord {
    std::uint64_t bitrate_bps = 0;
    std::uint64_t size_bytes = 0; // the file the attempt stands for: the trimmed one when kept
    double seconds = 0;           // wall time of this pass 2 with its mux
    int number = 0;               // from 1
    int max_attempts = 0;
    std::uint64_t cap_bytes = 0;
    bool in_window = false; // at most the top of the window, at least its bottom
    Picture picture{};      // as encoded
    std::optional<AudioTrim> trim{};
};

// Why the search over pass 2 stopped.
enum class StopReason {
    None,        // it did not get to pass 2
    InWindow,    // an attempt landed in the window
    BestUnder,   // attempts used up or no better rate to try: the largest under the cap is kept
    NoFit,       // attempts used up, none under the cap
    IgnoresRate, // the size does not follow the bitrate
    ContentFull, // a higher rate no longer grows the file: the content needs less than the cap
};
const char* StopReasonName(StopReason reason); // "in-window", "best-under-cap", ...

enum class LogLevel { Info, Warning };

struct FitOutcome;

// Events of one job, called on the thread that runs Fit, in this order: OnStage(probe),
// OnStage(audio) when there is audio, OnPlan, OnStage(pass 1), then per attempt OnStage(pass
// 2, n of N) and OnAttempt, OnStage(verify), OnStage(commit). OnProgress comes between the
// OnStage of an encode and the next event, OnLog at any time. An observer must return quickly:
// the encode's output waits meanwhile.
class Observer {
public:
    virtual ~Observer() = default;
    virtual void OnStage(const Stage& /*stage*/) {}
    virtual void OnPlan(const FitPlan& /*plan*/) {}
    virtual void OnProgress(const ProgressReport& /*progress*/) {}
    virtual void OnAttempt(const AttemptRecord& /*attempt*/) {}
    virtual void OnLog(LogLevel /*level*/, std::string_view /*line*/) {}
    // The last call before OUTPUT takes its name, with the outcome as it stands; a FitError
    // thrown here fails the job and leaves no OUTPUT (the program writes its report here).
    virtual void OnCommitting(const FitOutcome& /*outcome*/) {}
};

// What a job did, for the summary and the report.
struct FitOutcome {
    MediaInfo probe{};
    FitPlan plan{}; // as the encodes followed it (audio measured)
    std::uint64_t cap_bytes = 0;
    std::uint64_t window_low = 0;     // the cap less margin and tolerance
    std::uint64_t window_high = 0;    // the cap less margin
    int audio_kbps = 0;               // per track; 0 for copy or no audio
    std::uint64_t audio_bytes = 0;    // measured, all tracks
    std::uint64_t overhead_bytes = 0; // the container's, as planned
    std::uint64_t planned_video_bytes = 0;
    std::uint64_t first_bitrate_bps = 0;
    double audio_seconds = 0;
    double pass1_seconds = 0;
    double total_seconds = 0;
    std::string ffmpeg_version{}; // as `ffmpeg -version` gives it, "" when not reached
    std::vector<AttemptRecord> attempts{};
    StopReason stopped = StopReason::None;
    std::optional<std::size_t> chosen; // the attempt now at OUTPUT
    std::optional<Failure> failure;    // why no file was left, when chosen is empty
    // With measure_quality: the kept file's SSIM, 0 to 1, against INPUT's cut at the picture
    // encoded; none when it could not be measured (a warning says why).
    std::optional<double> ssim;
    double quality_seconds = 0; // the measurement's wall time
};

// Does the whole job: checks, probe, audio, pass 1, pass 2 until a file fits, the commit. Every
// failure, a cancel included, comes back in the outcome (no FitError escapes); `chosen` is set
// only when OUTPUT is under the cap. Changes nothing of the process's own state (umask, signal
// dispositions, libav's log level), so jobs may run on several threads at once, each with its
// own observer and token.
FitOutcome Fit(const FitRequest& request, Observer& observer, const CancelToken& cancel);

// The report that --report writes.
std::string ReportJson(const Options& options, const FitOutcome& outcome);

// The program: exit code as quorvin-fit --help tells. Stops when `cancel` is cancelled (its
// main's signal handlers do that).
int Main(const std::vector<std::string_view>& args, std::FILE* out, std::FILE* err,
         const CancelToken& cancel);
// As Main, with a token nothing cancels.
int Main(const std::vector<std::string_view>& args, std::FILE* out, std::FILE* err);

// For a program's main, not for a job: libav prints nothing of its own (its warnings would
// break a progress bar); SIGINT, SIGTERM and SIGHUP cancel `cancel` instead of ending the
// process, Ctrl-Z (SIGTSTP) and SIGCONT are passed on to every running ffmpeg, SIGPIPE is
// ignored. Both change the whole process.
void QuietMediaLog();
void InstallStopHandlers(CancelToken& cancel);

} // namespace quorvin::fit
