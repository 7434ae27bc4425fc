// SPDX-License-Identifier: MIT
#include <quorvin/fit/batch.h>
#include <quorvin/fit/fit.h>
#include <quorvin/fit/process.h>
#include <quorvin/fit/terminal.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

// quorvin-fit against ffmpeg's own two-pass run at the same first bitrate, on synthetic clips:
// wall time per file, encodes of pass 2, the first attempt's size and the final one against the
// cap. One iteration each: every run is a real encode.
namespace {

namespace fs = std::filesystem;
using quorvin::fit::ChildResult;
using quorvin::fit::RunChild;

// Clip length in seconds: 8, or QUORVIN_FIT_BENCH_SECONDS (longer clips give the encoders'
// rate control more frames to meet the rate with).
int Seconds() {
    static const int seconds = [] {
        const char* set = std::getenv("QUORVIN_FIT_BENCH_SECONDS");
        const int value = set ? std::atoi(set) : 0;
        return value > 0 ? value : 8;
    }();
    return seconds;
}

// Removed when the program ends. An atexit handler registered while the path was being made
// would run after the path's own destructor and remove nothing.
struct Scratch {
    fs::path path;
    Scratch() {
        std::string pattern = (fs::temp_directory_path() / "quorvin-fit-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot make a scratch folder");
        }
        path = pattern;
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

const fs::path& Work() {
    static const Scratch dir;
    return dir.path;
}

void Ffmpeg(std::vector<std::string> args) {
    args.insert(args.begin(),
                {quorvin::fit::FindFfmpeg().string(), "-nostdin", "-loglevel", "error", "-y"});
    const ChildResult result = RunChild(args, [](std::string_view) {});
    if (result.exit_code != 0) {
        throw std::runtime_error("ffmpeg failed:" + quorvin::fit::TailOf(result.err, 5));
    }
}

fs::path Clip(const std::string& name) {
    const fs::path clip = Work() / (name + std::to_string(Seconds()) + ".mkv");
    if (!fs::exists(clip)) {
        const std::string length = std::to_string(Seconds());
        const std::string video = name == "pattern"
                                      ? "testsrc2=size=320x240:rate=25:duration=" + length
                                      : "nullsrc=size=320x240:rate=25:duration=" + length +
                                            ",geq=lum='random(1)*255':cb=128:cr=128";
        Ffmpeg({"-f", "lavfi", "-i", video, "-f", "lavfi", "-i",
                "sine=frequency=440:sample_rate=48000:duration=" + length, "-c:v", "ffv1", "-c:a",
                "flac", "-t", length, clip.string()});
    }
    return clip;
}

struct Case {
    std::string clip;
    quorvin::fit::VideoCodec codec;
    quorvin::fit::Container container;
    std::string speed;
    std::uint64_t cap;
};

// What quorvin-fit chose first, for ffmpeg's run at the same rate.
std::map<std::string, quorvin::fit::FitOutcome>& Outcomes() {
    static std::map<std::string, quorvin::fit::FitOutcome> outcomes;
    return outcomes;
}

double Share(std::uint64_t size, std::uint64_t cap) {
    return static_cast<double>(size) / static_cast<double>(cap);
}

void BM_QuorvinFit(benchmark::State& state, const std::string& key, const Case& c) {
    quorvin::fit::FitRequest options;
    options.input = Clip(c.clip);
    options.output = Work() / (key + "." + quorvin::fit::ContainerName(c.container));
    options.container = c.container;
    options.video = c.codec;
    options.audio = quorvin::fit::UsualAudio(c.container);
    options.cap_bytes = c.cap;
    options.speed = c.speed;
    options.force = true;
    quorvin::fit::Observer quiet;
    const quorvin::fit::CancelToken never;
    for (auto _ : state) {
        const quorvin::fit::FitOutcome outcome = quorvin::fit::Fit(options, quiet, never);
        Outcomes()[key] = outcome;
        if (!outcome.chosen) {
            state.SkipWithError(quorvin::fit::Describe(*outcome.failure).c_str());
            return;
        }
        const auto& attempts = outcome.attempts;
        state.counters["attempts"] = static_cast<double>(attempts.size());
        state.counters["first_fill"] = Share(attempts.front().size_bytes, c.cap);
        state.counters["fill"] = Share(attempts[*outcome.chosen].size_bytes, c.cap);
        state.counters["over_cap"] = 0;
    }
}

void BM_FfmpegTwoPass(benchmark::State& state, const std::string& key, const Case& c) {
    const auto found = Outcomes().find(key);
    if (found == Outcomes().end()) {
        state.SkipWithError("run the quorvin-fit row first: it sets the bitrate");
        return;
    }
    const quorvin::fit::FitOutcome& fit = found->second;
    const fs::path output = Work() / (key + ".ffmpeg." + quorvin::fit::ContainerName(c.container));
    const std::string rate = std::to_string(fit.first_bitrate_bps);
    const std::string passlog = (Work() / (key + ".pass")).string();
    std::vector<std::string> video = {"-c:v", quorvin::fit::EncoderOf(c.codec), "-b:v", rate};
    using quorvin::fit::VideoCodec;
    const bool x26x = c.codec == VideoCodec::X264 || c.codec == VideoCodec::X265;
    video.insert(video.end(), {x26x ? "-preset" : "-cpu-used", c.speed});
    if (!x26x) {
        video.insert(video.end(), {"-row-mt", "1"});
    }
    const auto pass = [&](int n) {
        std::vector<std::string> extra = video;
        if (c.codec == VideoCodec::X265) {
            extra.insert(extra.end(), {"-x265-params", "pass=" + std::to_string(n) + ":stats=" +
                                                           passlog + ":log-level=error"});
        } else {
            extra.insert(extra.end(), {"-pass", std::to_string(n), "-passlogfile", passlog});
        }
        return extra;
    };
    for (auto _ : state) {
        std::vector<std::string> first = {"-i", Clip(c.clip).string(), "-an"};
        for (const std::string& a : pass(1)) {
            first.push_back(a);
        }
        first.insert(first.end(), {"-f", "null", "/dev/null"});
        Ffmpeg(first);
        std::vector<std::string> second = {"-i", Clip(c.clip).string()};
        for (const std::string& a : pass(2)) {
            second.push_back(a);
        }
        second.insert(second.end(),
                      {"-c:a", quorvin::fit::EncoderOf(quorvin::fit::UsualAudio(c.container)),
                       "-b:a", std::to_string(fit.audio_kbps) + "k", "-f",
                       quorvin::fit::MuxerName(c.container), output.string()});
        Ffmpeg(second);
    }
    const std::uint64_t size = fs::file_size(output);
    state.counters["attempts"] = 1;
    state.counters["first_fill"] = Share(size, c.cap);
    state.counters["fill"] = Share(size, c.cap);
    state.counters["over_cap"] = size > c.cap ? 1 : 0;
}

// The same encode seen by no one, and by the program's renderer in both its forms (into
// /dev/null): what watching a job costs.
void BM_Observer(benchmark::State& state, const std::string& how) {
    quorvin::fit::FitRequest request;
    request.input = Clip("pattern");
    request.output = Work() / ("observer-" + how + ".mp4");
    request.cap_bytes = 200'000 * static_cast<std::uint64_t>(Seconds()) / 8;
    request.speed = "medium";
    request.force = true;
    std::FILE* sink = std::fopen("/dev/null", "w");
    quorvin::fit::Observer quiet;
    quorvin::fit::TerminalRenderer lines(sink, {false, 80});
    quorvin::fit::TerminalRenderer bar(sink, {true, 80});
    quorvin::fit::Observer& observer = how == "none" ? quiet : how == "lines" ? lines : bar;
    const quorvin::fit::CancelToken never;
    for (auto _ : state) {
        const quorvin::fit::FitOutcome outcome = quorvin::fit::Fit(request, observer, never);
        if (!outcome.chosen) {
            state.SkipWithError(quorvin::fit::Describe(*outcome.failure).c_str());
            break;
        }
        state.counters["attempts"] = static_cast<double>(outcome.attempts.size());
    }
    std::fclose(sink);
}

// A folder of eight clips, one file at a time against four at once.
void BM_Folder(benchmark::State& state) {
    const fs::path folder = Work() / ("folder" + std::to_string(Seconds()));
    if (!fs::exists(folder)) {
        fs::create_directory(folder);
        for (int i = 0; i < 8; ++i) {
            fs::copy_file(Clip("pattern"), folder / ("clip" + std::to_string(i) + ".mkv"));
        }
    }
    const auto jobs = static_cast<int>(state.range(0));
    quorvin::fit::Options options;
    options.many = true;
    options.inputs = {folder};
    options.input = folder;
    options.output = (Work() / ("folder-out-" + std::to_string(jobs))).string() + "/";
    options.max_text = "200kB";
    options.cap_bytes = 200'000 * static_cast<std::uint64_t>(Seconds()) / 8;
    options.speed = "medium";
    options.force = true;
    options.jobs = jobs;
    std::FILE* sink = std::fopen("/dev/null", "w");
    const quorvin::fit::CancelToken never;
    for (auto _ : state) {
        if (quorvin::fit::RunMany(options, sink, never) != 0) {
            state.SkipWithError("a file of the folder did not fit");
            break;
        }
    }
    std::fclose(sink);
    state.counters["files"] = 8;
}

int Register() {
    for (const std::string how : {"none", "lines", "bar"}) {
        benchmark::RegisterBenchmark(("observer/" + how).c_str(), BM_Observer, how)
            ->Iterations(3)
            ->Repetitions(3)
            ->UseRealTime()
            ->Unit(benchmark::kSecond);
    }
    benchmark::RegisterBenchmark("folder/jobs", BM_Folder)
        ->Arg(1)
        ->Arg(4)
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kSecond);
    using quorvin::fit::Container;
    using quorvin::fit::VideoCodec;
    const std::vector<std::pair<std::string, Case>> cases = {
        {"x264_mp4_pattern_200kB",
         {"pattern", VideoCodec::X264, Container::Mp4, "medium", 200'000}},
        {"x264_mp4_noise_500kB", {"noise", VideoCodec::X264, Container::Mp4, "medium", 500'000}},
        {"x264_mkv_noise_200kB", {"noise", VideoCodec::X264, Container::Mkv, "medium", 200'000}},
        {"x264_mkv_pattern_500kB",
         {"pattern", VideoCodec::X264, Container::Mkv, "medium", 500'000}},
        {"x265_mp4_pattern_200kB", {"pattern", VideoCodec::X265, Container::Mp4, "fast", 200'000}},
        {"x265_mp4_noise_500kB", {"noise", VideoCodec::X265, Container::Mp4, "fast", 500'000}},
        {"x265_mkv_noise_200kB", {"noise", VideoCodec::X265, Container::Mkv, "fast", 200'000}},
        {"x265_mkv_pattern_500kB", {"pattern", VideoCodec::X265, Container::Mkv, "fast", 500'000}},
        {"vp9_webm_pattern_150kB", {"pattern", VideoCodec::Vp9, Container::Webm, "4", 150'000}},
        {"vp9_webm_pattern_300kB", {"pattern", VideoCodec::Vp9, Container::Webm, "4", 300'000}},
        {"vp9_mkv_pattern_150kB", {"pattern", VideoCodec::Vp9, Container::Mkv, "4", 150'000}},
        {"vp9_mkv_pattern_300kB", {"pattern", VideoCodec::Vp9, Container::Mkv, "4", 300'000}},
        {"av1_webm_pattern_150kB", {"pattern", VideoCodec::Av1, Container::Webm, "6", 150'000}},
        {"av1_mkv_pattern_300kB", {"pattern", VideoCodec::Av1, Container::Mkv, "6", 300'000}},
    };
    for (auto [name, c] : cases) {
        // The caps are for 8 s; a longer clip gets them in proportion, so the rates stay.
        c.cap = c.cap * static_cast<std::uint64_t>(Seconds()) / 8;
        const std::string key = name.substr(0, name.rfind('_') + 1) + std::to_string(c.cap / 1000) +
                                "kB_" + std::to_string(Seconds()) + "s";
        benchmark::RegisterBenchmark(("fit/" + key).c_str(), BM_QuorvinFit, key, c)
            ->Iterations(1)
            ->UseRealTime()
            ->Unit(benchmark::kSecond);
        benchmark::RegisterBenchmark(("ffmpeg2pass/" + key).c_str(), BM_FfmpegTwoPass, key, c)
            ->Iterations(1)
            ->UseRealTime()
            ->Unit(benchmark::kSecond);
    }
    return 0;
}

const int kRegistered = Register();

} // namespace
