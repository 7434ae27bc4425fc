// SPDX-License-Identifier: MIT
#include <quorvin/args/arguments.h>
#include <quorvin/fit/batch.h>
#include <quorvin/fit/error.h>
#include <quorvin/fit/options.h>
#include <quorvin/plan/presets.h>
#include <quorvin/plan/units.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace quorvin::fit {
namespace {

CommandLineError Usage(const std::string& message) {
    return CommandLineError(message);
}

int WholeNumber(std::string_view option, std::string_view text, int low, int high) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) {
        throw Usage(std::string(option) + " takes a whole number from " + std::to_string(low) +
                    " to " + std::to_string(high) + ", not '" + std::string(text) + "'");
    }
    return value;
}

// As WholeNumber, for an option whose words come first: "--scale takes auto, keep or a whole
// number from 16 to 4320".
int WholeNumberOr(std::string_view option, std::string_view text, int low, int high,
                  const char* words) {
    try {
        return WholeNumber(option, text, low, high);
    } catch (const FitError&) {
        throw Usage(std::string(option) + " takes " + words + " a whole number from " +
                    std::to_string(low) + " to " + std::to_string(high) + ", not '" +
                    std::string(text) + "'");
    }
}

// What an option's value names among the choices of its table; Usage listing them when it names
// none.
template <typename Found>
auto Chosen(std::string_view option, std::string_view text, const Found& found,
            const std::vector<std::string_view>& choices) {
    if (!found) {
        throw Usage(std::string(option) + " takes " + plan::ChoiceText(choices) + ", not '" +
                    std::string(text) + "'");
    }
    return *found;
}

// A running time as quorvin-calc plan takes it ("1:30", "90.5"), in microseconds.
std::int64_t Microseconds(std::string_view option, std::string_view text) {
    try {
        const plan::Rational t = plan::ParseDuration(text);
        return static_cast<std::int64_t>(
            std::llround(static_cast<double>(t.num) * 1e6 / static_cast<double>(t.den)));
    } catch (const plan::InputError& error) {
        throw Usage(std::string(option) + ": " + error.what());
    }
}

double Percent(std::string_view option, std::string_view text, double high) {
    const std::string copy(text);
    char* end = nullptr;
    const double value = std::strtod(copy.c_str(), &end);
    if (copy.empty() || end != copy.c_str() + copy.size() || !(value >= 0) || value >= high) {
        throw Usage(std::string(option) + " takes a percentage from 0 to below " +
                    std::to_string(static_cast<int>(high)) + ", not '" + copy + "'");
    }
    return value;
}

// --audio-tracks all, first, or a list of track numbers from 1 ("1,3").
AudioTrackChoice AudioTracksOf(std::string_view text) {
    if (text == "all" || text == "first") {
        return {.mode = text == "all" ? AudioTrackChoice::All : AudioTrackChoice::First};
    }
    AudioTrackChoice choice{.mode = AudioTrackChoice::List};
    std::string_view rest = text;
    while (true) {
        const std::size_t comma = rest.find(',');
        const std::string_view item = rest.substr(0, comma);
        int number = 0;
        const auto [end, error] = std::from_chars(item.data(), item.data() + item.size(), number);
        if (item.empty() || error != std::errc() || end != item.data() + item.size() ||
            number < 1 || number > 64) {
            throw Usage("--audio-tracks takes all, first or track numbers from 1 to 64 such as "
                        "1,3, not '" +
                        std::string(text) + "'");
        }
        if (std::find(choice.numbers.begin(), choice.numbers.end(), number) ==
            choice.numbers.end()) {
            choice.numbers.push_back(number);
        }
        if (comma == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(comma + 1);
    }
    return choice;
}

// Checked now, not by the encoder after minutes of audio and pass 1.
void CheckSpeed(const Options& options) {
    if (options.speed.empty()) {
        return;
    }
    if (options.video == VideoCodec::X264 || options.video == VideoCodec::X265) {
        for (const char* preset : {"ultrafast", "superfast", "veryfast", "faster", "fast", "medium",
                                   "slow", "slower", "veryslow", "placebo"}) {
            if (options.speed == preset) {
                return;
            }
        }
        throw Usage(std::string("--speed for ") + VideoCodecName(options.video) +
                    " takes ultrafast, superfast, veryfast, faster, fast, medium, slow, slower, "
                    "veryslow or placebo, not '" +
                    options.speed + "'");
    }
    const std::string_view text = options.speed;
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 0 || value > 8) {
        throw Usage(std::string("--speed for ") + VideoCodecName(options.video) +
                    " takes a whole number from 0 to 8, not '" + options.speed + "'");
    }
}

// Each argument into its option; operands go to `positional`.
void ReadInto(args::ArgumentReader& reader, Options& options,
              std::vector<std::string_view>& positional, bool& have_output, bool& have_max,
              bool& have_name, bool& have_jobs, bool& have_container,
              std::optional<std::int64_t>& end_us, std::optional<std::int64_t>& length_us) {
    while (reader.Next()) {
        if (!reader.IsOption()) {
            positional.push_back(reader.Name());
            continue;
        }
        const std::string_view name = reader.Name();
        if (reader.IsFlag("-h") || reader.IsFlag("--help")) {
            options.help = true;
        } else if (reader.IsFlag("--list-presets")) {
            options.list_presets = true;
        } else if (reader.IsFlag("--version")) {
            options.version = true;
        } else if (reader.IsFlag("--dry-run") || reader.IsFlag("-n")) {
            options.dry_run = true;
        } else if (reader.IsFlag("--no-subtitles")) {
            options.subtitles = false;
        } else if (reader.IsFlag("--no-chapters")) {
            options.chapters = false;
        } else if (name == "--audio-tracks") {
            options.audio_tracks = AudioTracksOf(reader.Value());
        } else if (reader.IsFlag("--force")) {
            options.force = true;
        } else if (reader.IsFlag("--measure-quality")) {
            options.measure_quality = true;
        } else if (name == "-o" || name == "--output") {
            options.output = std::string(reader.Value());
            have_output = true;
        } else if (name == "--max") {
            options.max_text = std::string(reader.Value());
            have_max = true;
            try {
                options.cap_bytes = plan::ParseCap(options.max_text);
            } catch (const plan::InputError& error) {
                throw Usage(std::string("--max: ") + error.what());
            }
        } else if (name == "--video-codec") {
            const std::string_view text = reader.Value();
            options.video = Chosen(name, text, VideoCodecNamed(text), VideoCodecNames());
        } else if (name == "--audio-codec") {
            const std::string_view text = reader.Value();
            options.audio = Chosen(name, text, AudioCodecNamed(text), AudioCodecNames());
        } else if (name == "--audio-kbps") {
            options.audio_kbps = WholeNumber(name, reader.Value(), kLeastAudioKbps, kMostAudioKbps);
        } else if (name == "--scale") {
            const std::string_view text = reader.Value();
            if (text == "auto" || text == "keep") {
                options.scale = {.mode = text == "auto" ? ScaleChoice::Auto : ScaleChoice::Keep};
            } else {
                options.scale = {.mode = ScaleChoice::Height,
                                 .height = WholeNumberOr(name, text, 16, 4320, "auto, keep or")};
            }
        } else if (name == "--fps") {
            const std::string_view text = reader.Value();
            if (text == "auto" || text == "keep") {
                options.fps = {.mode = text == "auto" ? FpsChoice::Auto : FpsChoice::Keep};
            } else {
                options.fps = {.mode = FpsChoice::Rate,
                               .fps = WholeNumberOr(name, text, 1, 240, "auto, keep or")};
            }
        } else if (name == "--start" || name == "--end" || name == "--duration") {
            const std::int64_t us = Microseconds(name, reader.Value());
            if (name == "--start") {
                options.start_us = us;
            } else {
                (name == "--end" ? end_us : length_us) = us;
            }
        } else if (name == "--margin") {
            options.margin_pct = Percent(name, reader.Value(), 50);
        } else if (name == "--tolerance") {
            options.tolerance_pct = Percent(name, reader.Value(), 50);
        } else if (name == "--attempts") {
            options.attempts = WholeNumber(name, reader.Value(), 1, 10);
        } else if (name == "--speed") {
            options.speed = std::string(reader.Value());
            if (options.speed.empty()) {
                throw Usage("--speed needs a value");
            }
        } else if (name == "--report") {
            options.report = std::string(reader.Value());
        } else if (name == "--report-lines") {
            options.report_lines = std::string(reader.Value());
        } else if (name == "--name") {
            options.name_pattern = std::string(reader.Value());
            have_name = true;
        } else if (name == "--jobs" || name == "-j") {
            options.jobs = WholeNumber(name, reader.Value(), 1, 64);
            have_jobs = true;
        } else if (name == "--container") {
            const std::string_view text = reader.Value();
            options.container =
                Chosen(name, text, ContainerOf("x." + std::string(text)), ContainerNames());
            have_container = true;
        } else {
            throw Usage("unknown option '" + std::string(name) + "'");
        }
    }
}

} // namespace

Options ParseOptions(const std::vector<std::string_view>& args) {
    Options options;
    std::vector<std::string_view> positional;
    bool have_output = false;
    bool have_max = false;
    bool have_name = false;
    bool have_jobs = false;
    bool have_container = false;
    std::optional<std::int64_t> end_us;
    std::optional<std::int64_t> length_us;
    args::ArgumentReader reader(args);
    // The reader's own complaints (a missing value, a value given to a flag) read as ours.
    try {
        ReadInto(reader, options, positional, have_output, have_max, have_name, have_jobs,
                 have_container, end_us, length_us);
    } catch (const args::UsageError& error) {
        throw Usage(error.what());
    }
    if (options.help || options.version || options.list_presets) {
        return options;
    }
    if (end_us && length_us) {
        throw Usage("give --end or --duration, not both");
    }
    if (end_us && *end_us <= options.start_us) {
        throw Usage("--end must come after --start");
    }
    if (length_us && *length_us == 0) {
        throw Usage("--duration must be more than 0");
    }
    options.length_us = end_us ? *end_us - options.start_us : length_us.value_or(0);
    if (positional.empty()) {
        throw Usage("give one INPUT file, or several with -o DIR/");
    }
    if (!have_output) {
        throw Usage("give the OUTPUT file with -o OUTPUT");
    }
    if (!have_max) {
        throw Usage("give the size cap with --max SIZE|PRESET, for example --max 10MB");
    }
    for (const std::string_view input : positional) {
        options.inputs.emplace_back(std::string(input));
    }
    options.input = options.inputs.front();
    const std::string out = options.output.string();
    options.many = out.ends_with('/');
    if (positional.size() > 1 && !options.many) {
        throw Usage(std::to_string(positional.size()) +
                    " INPUT files go into a folder: give it as -o DIR/, not " + out);
    }
    if (options.many) {
        if (options.report) {
            throw Usage("--report is for one file; with -o DIR/ use --report-lines FILE");
        }
        if (options.dry_run) {
            throw Usage("--dry-run is for one file");
        }
        // Every name has the pattern's extension: a stand-in stem shows which.
        const std::string sample =
            NameFor(options.name_pattern, "x", options.max_text,
                    have_container ? ContainerName(options.container) : "mp4");
        const auto container = ContainerOf(sample);
        if (!container) {
            throw Usage("--name must make names that end in " +
                        plan::ChoiceText(ContainerExtensions()) + " (or {ext}), not '" +
                        options.name_pattern + "'");
        }
        options.container = *container;
    } else {
        for (const auto& [given, option] :
             {std::pair{have_name, "--name"}, std::pair{have_jobs, "--jobs"},
              std::pair{have_container, "--container"},
              std::pair{options.report_lines.has_value(), "--report-lines"}}) {
            if (given) {
                throw Usage(std::string(option) + " is for many files: give -o DIR/");
            }
        }
        const auto container = ContainerOf(options.output);
        if (!container) {
            throw Usage("OUTPUT must end in " + plan::ChoiceText(ContainerExtensions()) +
                        ", the container to write");
        }
        options.container = *container;
    }
    if (!Holds(options.container, options.video)) {
        throw Usage(std::string(ContainerName(options.container)) + " cannot hold " +
                    VideoCodecName(options.video) + " video: use " +
                    plan::ChoiceText(VideoCodecNames(options.container)));
    }
    if (options.audio == kAutoAudio) {
        options.audio = UsualAudio(options.container);
    } else if (options.audio != kCopyAudio &&
               !HoldsAudio(options.container, AudioCodecName(options.audio))) {
        throw Usage(ContainerName(options.container) + " cannot hold " +
                    AudioCodecName(options.audio) + " audio: use " +
                    AudioCodecName(UsualAudio(options.container)));
    }
    if (options.audio == kCopyAudio && options.audio_kbps != 0) {
        throw Usage("--audio-kbps has no use with --audio-codec copy");
    }
    CheckSpeed(options);
    return options;
}

std::string HelpText() {
    return R"(Usage: quorvin-fit INPUT -o OUTPUT --max SIZE|PRESET [options]
       quorvin-fit INPUT... -o DIR/ --max SIZE|PRESET [--name PATTERN] [--jobs N] [options]

Encodes INPUT with ffmpeg into OUTPUT so that the file is at most the size cap, and checks the
finished file. Two-pass video at a planned bitrate; when the file misses, pass 2 runs again at
a corrected bitrate (pass 1 is reused). OUTPUT appears only once it is under the cap.

  -o, --output OUTPUT     the file to write; its extension picks the container: .mp4 (or
                          .m4v), .mkv, .webm
      --max SIZE|PRESET   the size cap: a number with its unit (B, kB, KiB, MB, MiB, GB, GiB,
                          TB, TiB: 10MB is 10,000,000 B, 10MiB is 10,485,760 B) or a preset
                          (--list-presets), for example --max discord-10mb
      --video-codec C     x264 (default), x265, vp9 or av1 (libaom-av1); webm holds vp9, av1
      --audio-codec C     aac, opus or copy; default opus in webm, aac otherwise
      --audio-tracks all|first|LIST
                          the audio tracks to keep: all (default), the first, or a list of
                          track numbers from 1 in INPUT's order (1,3; the dry run lists them),
                          each with its language, title and disposition
      --audio-kbps K      audio bitrate per track; default an eighth of the cap's whole rate
                          shared by the tracks, rounded down to 32, 48, 64, 96, 128, 160 or
                          192 kbit/s (at least 32; at most 160 for opus); when even 360 lines
                          would be under the encoder's floor, lower, to 24 (aac) or 12 (opus)
      --scale auto|keep|H picture height: auto (default) steps down 2160, 1440, 1080, 720,
                          540, 480, 360, 240, 144 while the bits per pixel are under the
                          encoder's floor (and when the encoder cannot reach the rate); keep;
                          or at most H lines. The width keeps the picture's shape; never larger
                          than INPUT
      --fps auto|keep|N   frame rate: auto (default) halves one above 30 fps (60 to 30, 50 to
                          25) when the bits per pixel run short, before the height; keep; or at
                          most N
      --start T           cut: begin at T in INPUT (1:30, 90.5, 0:01:30.25); default 0
      --end T, --duration T
                          cut: end at T in INPUT, or after T; default INPUT's end. The cut is
                          exact to the frame, its audio cut to match, and the cap is for its
                          length
      --no-subtitles      drop the subtitles; by default text subtitles are kept (as mov_text
                          in mp4, WebVTT in webm, as they are in mkv) and picture subtitles in
                          mkv (elsewhere dropped with a warning)
      --no-chapters       drop the chapters (kept by default). Attachments such as fonts are
                          kept in mkv; metadata is kept. What they take comes off the video's
                          budget
      --margin PCT        share of the cap kept free (default 0)
      --tolerance PCT     a file this far under the cap is good enough (default 3); one
                          further under is encoded again at a higher rate while attempts remain;
                          0 takes any size up to the cap
      --attempts N        encodes of pass 2 at most, 1 to 10 (default 3)
      --speed S           encoder speed: a preset name for x264 and x265 (ultrafast ...
                          veryslow), -cpu-used 0 to 8 for vp9 and av1; default the encoder's own
      --report FILE.json  write the probe and every attempt (bitrate, size, time) as JSON,
                          for a failed run too; never INPUT or OUTPUT
      --force             replace an existing OUTPUT (never the input)
      --measure-quality   measure the file's SSIM against INPUT (the same cut, at the
                          picture encoded) before it is kept: one more decode of both
  -n, --dry-run           probe and plan only: every stream and its budget, the video rate, the
                          picture chosen and why, and the ffmpeg command lines; encodes nothing
                          (with --report, the same as JSON)
      --list-presets      print the presets --max takes, with their exact bytes and source
  -h, --help              show this help
      --version           show the version

Many files, with -o DIR/ (the folder is made if missing; an INPUT that is a folder stands for
its video files):
      --name PATTERN      each file's name in DIR: {stem} is INPUT's name less its extension,
                          {cap} the --max as given, {ext} the container's extension; default
                          '{stem}.{ext}'
      --container C       mp4 (default), mkv or webm, for {ext}
  -j, --jobs N            files encoded at once, 1 to 64 (default 1); the encoders share the
                          machine's cores
      --report-lines FILE one JSON line per file: its status, size and attempts
  A file already in DIR and under the cap is kept (the run resumes); --force encodes it again.

ffmpeg is the one named by $QUORVIN_FFMPEG, else the first on PATH.
Exit status: 0 when OUTPUT (every file, with DIR/) is under the cap; 1 when a file could not be
made under it (nothing is left of it); 2 for a usage error; 129, 130 or 143 when stopped by
SIGHUP, SIGINT or SIGTERM.

Example: quorvin-fit holiday.mov -o holiday.mp4 --max 10MB
)";
}

} // namespace quorvin::fit
