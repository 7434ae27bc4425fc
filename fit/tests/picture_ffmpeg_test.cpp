// SPDX-License-Identifier: MIT
#include "run_support.h"

#include <quorvin/fit/probe.h>
#include <quorvin/fit/process.h>
#include <quorvin/testing/rows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <regex>
#include <stdexcept>
#include <string>
#include <tuple>

// The picture, the frame rate and the audio that give way, and the search that stops, with the
// real encoders on clips of two seconds.
namespace quorvin::fit {
namespace {

namespace fs = std::filesystem;
using testing::Exit;
using testing::Scratch;

constexpr int kSeconds = 2;

class PictureClips : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        const fs::path ffmpeg = FindFfmpeg();
        dir_ = std::make_unique<Scratch>("picture-clips");
        testing::MakeClip(ffmpeg, Clip("pattern"), testing::PatternSource(kSeconds), "", kSeconds);
        testing::MakeClip(ffmpeg, Clip("speech"), testing::PatternSource(kSeconds),
                          testing::SineSource(kSeconds), kSeconds);
        testing::MakeClip(ffmpeg, Clip("sixty"),
                          "testsrc2=size=320x240:rate=60:duration=" + std::to_string(kSeconds), "",
                          kSeconds);
        testing::MakeClip(ffmpeg, Clip("three"), testing::PatternSource(3), testing::SineSource(3),
                          3);
        // As broadcasts and cameras write them: a key frame every 2 s, so that 1.0 s falls
        // between two, in containers whose seek guesses from the bytes.
        for (const auto& [name, video, audio] :
             {std::tuple{"three.ts", "libx264", "aac"}, {"three.mpg", "mpeg2video", "mp2"}}) {
            const Exit made =
                testing::Run({ffmpeg.string(), "-nostdin", "-loglevel", "error", "-y", "-i",
                              Clip("three").string(), "-c:v", video, "-g", "50", "-sc_threshold",
                              "0", "-b:v", "1M", "-c:a", audio, Clip(name).string()});
            if (made.code != 0) {
                throw std::runtime_error(std::string("cannot make ") + name + ": " + made.err);
            }
        }
        // Two audio tracks, each with its language, title and disposition.
        const Exit two = testing::Run({ffmpeg.string(),
                                       "-nostdin",
                                       "-loglevel",
                                       "error",
                                       "-y",
                                       "-f",
                                       "lavfi",
                                       "-i",
                                       testing::PatternSource(kSeconds),
                                       "-f",
                                       "lavfi",
                                       "-i",
                                       testing::SineSource(kSeconds),
                                       "-f",
                                       "lavfi",
                                       "-i",
                                       "sine=frequency=660:sample_rate=48000:duration=2",
                                       "-map",
                                       "0",
                                       "-map",
                                       "1",
                                       "-map",
                                       "2",
                                       "-c:v",
                                       "ffv1",
                                       "-c:a",
                                       "flac",
                                       "-metadata:s:a:0",
                                       "language=eng",
                                       "-metadata:s:a:0",
                                       "title=English",
                                       "-metadata:s:a:1",
                                       "language=ita",
                                       "-metadata:s:a:1",
                                       "title=Commento",
                                       "-disposition:a:0",
                                       "default",
                                       "-disposition:a:1",
                                       "comment",
                                       Clip("tracks").string()});
        if (two.code != 0) {
            throw std::runtime_error("cannot make the clip with two tracks: " + two.err);
        }
        // Chaotic content, seeded so that every run encodes the same frames.
        testing::MakeClip(ffmpeg, Clip("chaos"),
                          "cellauto=size=320x240:rate=25:rule=30:random_fill_ratio=0.5:seed=1,"
                          "noise=alls=12:allf=t:all_seed=5,format=yuv420p,trim=duration=3",
                          testing::SineSource(3), 3);
        testing::MakeClip(ffmpeg, Clip("still"),
                          "color=c=gray:size=320x240:rate=25:duration=" + std::to_string(kSeconds),
                          "", kSeconds);
        // As phones write them: 320x240 as coded, shown a quarter turn round, 240 wide and 320
        // high.
        testing::MakeClip(ffmpeg, Clip("turned.mp4"), testing::PatternSource(kSeconds), "",
                          kSeconds, true);
        TurnQuarter(Clip("turned.mp4"));
        // A variable frame rate, as screen recorders write it: 25 frames, half a second with
        // none, 25 more. Matroska still states 25 fps.
        testing::MakeClip(ffmpeg, Clip("uneven"),
                          "testsrc2=size=320x240:rate=25:duration=2,"
                          "setpts='N/25/TB+gte(N,25)*0.5/TB'",
                          "", 3);
    }
    // Sets the display matrix of an mp4's first track (its video) to a quarter turn, in the
    // track header's matrix, 40 bytes after its version 0 header's type.
    static void TurnQuarter(const fs::path& mp4) {
        std::string bytes(fs::file_size(mp4), '\0');
        std::ifstream(mp4, std::ios::binary)
            .read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // The box of 92 bytes, not those four letters inside the picture's data.
        const std::string header("\0\0\0\x5ctkhd\0", 9);
        const std::size_t box = bytes.find(header);
        if (box == std::string::npos) {
            throw std::runtime_error("no version 0 track header in " + mp4.string());
        }
        const std::size_t at = box + 4;
        // a b u / c d v / x y w, big-endian: (0 1 0 / -1 0 0 / 0 0 1).
        constexpr unsigned char kQuarter[36] = {0,    0,    0, 0, 0, 1, 0, 0, 0,    0, 0, 0,
                                                0xff, 0xff, 0, 0, 0, 0, 0, 0, 0,    0, 0, 0,
                                                0,    0,    0, 0, 0, 0, 0, 0, 0x40, 0, 0, 0};
        bytes.replace(at + 4 + 40, sizeof kQuarter, reinterpret_cast<const char*>(kQuarter),
                      sizeof kQuarter);
        std::ofstream(mp4, std::ios::binary | std::ios::trunc) << bytes;
    }
    static void TearDownTestSuite() { dir_.reset(); }
    // A clip by its name, Matroska unless the name says otherwise.
    static fs::path Clip(const std::string& name) {
        return dir_->Path() / (name.find('.') == std::string::npos ? name + ".mkv" : name);
    }

protected:
    void SetUp() override { work_ = std::make_unique<Scratch>("picture-work"); }
    void TearDown() override { work_.reset(); }

    // quorvin-fit on a clip; its report parsed into `report` when it wrote one.
    Exit Fit(const std::string& clip, const std::string& ext, std::vector<std::string> args,
             nlohmann::json& report) const {
        const fs::path output = Output(ext);
        const fs::path json = work_->Path() / "report.json";
        args.insert(args.begin(), {QUORVIN_FIT_EXE, Clip(clip).string(), "-o", output.string(),
                                   "--report", json.string()});
        const Exit exit = testing::Run(args, {{"TMPDIR", work_->Path().string()}});
        if (fs::exists(json)) {
            report = nlohmann::json::parse(std::ifstream(json));
        }
        return exit;
    }
    fs::path Output(const std::string& ext) const { return work_->Path() / ("out." + ext); }

    static std::unique_ptr<Scratch> dir_;
    std::unique_ptr<Scratch> work_;
};

std::unique_ptr<Scratch> PictureClips::dir_;

struct ScaleRow {
    const char* name;
    friend void PrintTo(const ScaleRow& row, std::ostream* os) { *os << row.name; }
    const char* codec;
    const char* speed;
    const char* ext;
    const char* max;
};

class ScaledToFit : public PictureClips, public ::testing::WithParamInterface<ScaleRow> {};

// At 320x240 the encoder cannot come down to this cap's rate (keep fails); a smaller picture
// from the ladder fits it.
TEST_P(ScaledToFit, FitsWhereTheSourceSizeCannot) {
    const ScaleRow& row = GetParam();
    nlohmann::json kept;
    const Exit keep =
        Fit("pattern", row.ext,
            {"--max", row.max, "--video-codec", row.codec, "--speed", row.speed, "--scale", "keep"},
            kept);
    EXPECT_EQ(keep.code, 1) << keep.err;
    EXPECT_FALSE(fs::exists(Output(row.ext)));

    nlohmann::json r;
    const Exit scaled =
        Fit("pattern", row.ext,
            {"--max", row.max, "--video-codec", row.codec, "--speed", row.speed}, r);
    ASSERT_EQ(scaled.code, 0) << scaled.err;
    EXPECT_LE(fs::file_size(Output(row.ext)), r["cap_bytes"].get<std::uint64_t>());
    EXPECT_EQ(r["picture"]["why"], "below-floor");
    EXPECT_EQ(r["picture"]["height"], 144);
    EXPECT_EQ(r["picture"]["width"], 192);
    EXPECT_GE(r["picture"]["bits_per_pixel"].get<double>(),
              r["picture"]["floor_bits_per_pixel"].get<double>());
    const MediaInfo made = Probe(Output(row.ext));
    const StreamInfo& film = made.streams[static_cast<std::size_t>(made.video_index)];
    EXPECT_EQ(film.width, 192);
    EXPECT_EQ(film.height, 144);
    EXPECT_THAT(scaled.err, ::testing::HasSubstr("picture 192x144 at 25 fps, from 320x240"));
    std::printf("FIGURE %s attempts=%zu fill=%.4f\n", row.name, r["attempts"].size(),
                r["fill"].get<double>());
}

INSTANTIATE_TEST_SUITE_P(Rows, ScaledToFit,
                         ::testing::Values(ScaleRow{"X264", "x264", "veryfast", "mp4", "5000B"},
                                           ScaleRow{"Vp9", "vp9", "6", "webm", "8000B"}),
                         quorvin::testing::RowName{});

// Half the floor's bits at 60 fps: 30 fps is enough, and the size is kept.
TEST_F(PictureClips, SixtyFpsIsHalvedFirst) {
    nlohmann::json r;
    const Exit exit = Fit("sixty", "mp4", {"--max", "14000B", "--speed", "veryfast"}, r);
    ASSERT_EQ(exit.code, 0) << exit.err;
    EXPECT_EQ(r["picture"]["frame_rate"], "30/1");
    EXPECT_EQ(r["picture"]["source_frame_rate"], "60/1");
    EXPECT_EQ(r["picture"]["height"], 240);
    const MediaInfo made = Probe(Output("mp4"));
    EXPECT_EQ(made.fps_num * 1.0 / made.fps_den, 30.0);
    EXPECT_NEAR(made.duration_s, kSeconds, 0.05);
}

// At 12.5 kB for two seconds the usual 32 kbit/s of audio would leave even a small picture
// under its floor: the audio steps down to its own floor before the picture is lowered, and the
// picture only as far as its floor needs.
TEST_F(PictureClips, TightCapLowersTheAudioFirst) {
    nlohmann::json r;
    const Exit exit = Fit("speech", "mkv",
                          {"--max", "12500B", "--audio-codec", "opus", "--speed", "veryfast"}, r);
    ASSERT_EQ(exit.code, 0) << exit.err;
    EXPECT_EQ(r["picture"]["usual_audio_kbps"], 32);
    EXPECT_EQ(r["audio_kbps"], 12);
    EXPECT_THAT(exit.err, ::testing::HasSubstr("audio lowered from 32 to 12 kbit/s"));
    EXPECT_GE(r["picture"]["bits_per_pixel"].get<double>(),
              r["picture"]["floor_bits_per_pixel"].get<double>());
    EXPECT_EQ(r["picture"]["height"], 144);
    EXPECT_LE(fs::file_size(Output("mkv")), 12'500U);
}

// A still picture needs a fraction of the cap: one encode, kept, with the reason.
TEST_F(PictureClips, ContentTooSimpleStopsAfterOneEncode) {
    nlohmann::json r;
    const Exit exit = Fit("still", "mp4", {"--max", "200kB", "--speed", "veryfast"}, r);
    ASSERT_EQ(exit.code, 0) << exit.err;
    EXPECT_EQ(r["attempts"].size(), 1U);
    EXPECT_EQ(r["stopped"], "content-full");
    EXPECT_THAT(exit.err, ::testing::HasSubstr("the content needs only"));
    EXPECT_LT(r["fill"].get<double>(), 0.5);
}

// vp9 on chaotic content makes files that grow far less than its rate: at this cap the second
// attempt's file grew by about 0.6 of what the first one's ratio foresaw (first 94.9 %, second
// 97.2 % of the cap). The search still lands in the window within three attempts.
TEST_F(PictureClips, Vp9OnAHardClipLandsWithinThreeAttempts) {
    nlohmann::json r;
    const Exit exit =
        Fit("chaos", "webm", {"--max", "165000B", "--video-codec", "vp9", "--speed", "6"}, r);
    ASSERT_EQ(exit.code, 0) << exit.err;
    EXPECT_LE(r["attempts"].size(), 3U);
    EXPECT_EQ(r["stopped"], "in-window");
    EXPECT_EQ(r["picture"]["height"], 240);
    EXPECT_LE(fs::file_size(Output("webm")), 165'000U);
    EXPECT_GE(r["fill"].get<double>(), 0.97);
    std::string fills;
    for (const nlohmann::json& attempt : r["attempts"]) {
        fills += (fills.empty() ? "" : ",") + std::to_string(attempt["fill"].get<double>());
    }
    std::printf("FIGURE Vp9OnAHardClip attempts=%zu each=%s\n", r["attempts"].size(),
                fills.c_str());
}

struct CutRow {
    const char* name;
    friend void PrintTo(const CutRow& row, std::ostream* os) { *os << row.name; }
    const char* clip;
};

class CutClips : public PictureClips, public ::testing::WithParamInterface<CutRow> {};

// 1.0 to 2.5 s of a 3 s clip: 1.5 s within a frame, its audio with it, the cap for its length.
// A seek into MPEG-TS or a program stream lands after the key frame at 0 s and lost the frames
// up to the next one, at 2 s.
TEST_P(CutClips, CutInPlace) {
    nlohmann::json r;
    const Exit exit =
        Fit(GetParam().clip, "mp4",
            {"--max", "60kB", "--start", "1", "--end", "2.5", "--speed", "veryfast"}, r);
    ASSERT_EQ(exit.code, 0) << exit.err;
    const MediaInfo made = Probe(Output("mp4"));
    EXPECT_EQ(made.AudioStreams(), 1);
    EXPECT_NEAR(made.duration_s, 1.5, 0.04); // a frame at 25 fps
    ASSERT_GE(made.frame_count, 0);
    EXPECT_NEAR(static_cast<double>(made.frame_count), 37.5, 1.0);
    EXPECT_GE(r["fill"].get<double>(), 0.9) << "planned for 1.5 s, not 3";
    EXPECT_LE(fs::file_size(Output("mp4")), 60'000U);
}

INSTANTIATE_TEST_SUITE_P(Rows, CutClips,
                         ::testing::Values(CutRow{"Matroska", "three"},
                                           CutRow{"MpegTs", "three.ts"},
                                           CutRow{"MpegProgramStream", "three.mpg"}),
                         quorvin::testing::RowName{});

struct EmptyCutRow {
    const char* name;
    friend void PrintTo(const EmptyCutRow& row, std::ostream* os) { *os << row.name; }
    const char* clip;
    std::vector<std::string> cut;
};

class EmptyCuts : public PictureClips, public ::testing::WithParamInterface<EmptyCutRow> {};

// A cut that holds no frame of the 3 s clip (its last starts at 2.96 s) says so, and writes
// nothing.
TEST_P(EmptyCuts, AreRefusedForThat) {
    std::vector<std::string> args = {"--max", "60kB", "--speed", "veryfast"};
    args.insert(args.end(), GetParam().cut.begin(), GetParam().cut.end());
    nlohmann::json r;
    const Exit exit = Fit(GetParam().clip, "mp4", args, r);
    EXPECT_EQ(exit.code, 1) << exit.err;
    EXPECT_THAT(exit.err, ::testing::HasSubstr("s holds no frame of "));
    EXPECT_FALSE(fs::exists(Output("mp4")));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, EmptyCuts,
    ::testing::Values(EmptyCutRow{"AfterTheLastFrame", "three", {"--start", "2.99"}},
                      EmptyCutRow{"AfterTheLastFrameOfMpegTs", "three.ts", {"--start", "2.99"}}),
    quorvin::testing::RowName{});

struct TracksRow {
    const char* name;
    friend void PrintTo(const TracksRow& row, std::ostream* os) { *os << row.name; }
    const char* ext;
    const char* codec;
    const char* speed;
    std::string expected; // ffprobe's compact lines of the audio streams
};

class AudioTracks : public PictureClips, public ::testing::WithParamInterface<TracksRow> {};

// Both tracks are encoded and kept with their language and default flag in every container;
// what each muxer holds of the rest: mp4 writes no title, webm no "comment" disposition.
TEST_P(AudioTracks, KeepTheirLanguageAndDisposition) {
    const TracksRow& row = GetParam();
    nlohmann::json r;
    const Exit exit = Fit("tracks", row.ext,
                          {"--max", "100kB", "--video-codec", row.codec, "--speed", row.speed}, r);
    ASSERT_EQ(exit.code, 0) << exit.err;
    EXPECT_LE(fs::file_size(Output(row.ext)), 100'000U);
    const fs::path listing = work_->Path() / "streams.txt";
    const Exit probed =
        testing::Run({(FindFfmpeg().parent_path() / "ffprobe").string(), "-v", "error",
                      "-select_streams", "a", "-show_entries",
                      "stream=index:stream_tags=language,title:stream_disposition=default,comment",
                      "-of", "compact", "-o", listing.string(), Output(row.ext).string()});
    ASSERT_EQ(probed.code, 0) << probed.err;
    std::ifstream in(listing);
    std::string text;
    for (std::string line; std::getline(in, line);) {
        text += line + "\n";
    }
    EXPECT_EQ(text, row.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, AudioTracks,
    ::testing::Values(
        TracksRow{"Mp4", "mp4", "x264", "veryfast",
                  "stream|index=1|disposition:default=1|disposition:comment=0|tag:language=eng\n"
                  "stream|index=2|disposition:default=0|disposition:comment=1|tag:language=ita\n"},
        TracksRow{"Mkv", "mkv", "x264", "veryfast",
                  "stream|index=1|disposition:default=1|disposition:comment=0|tag:language=eng|"
                  "tag:title=English\n"
                  "stream|index=2|disposition:default=0|disposition:comment=1|tag:language=ita|"
                  "tag:title=Commento\n"},
        TracksRow{"Webm", "webm", "vp9", "6",
                  "stream|index=1|disposition:default=1|disposition:comment=0|tag:language=eng|"
                  "tag:title=English\n"
                  "stream|index=2|disposition:default=0|disposition:comment=0|tag:language=ita|"
                  "tag:title=Commento\n"}),
    quorvin::testing::RowName{});

struct TurnedRow {
    const char* name;
    friend void PrintTo(const TurnedRow& row, std::ostream* os) { *os << row.name; }
    std::vector<std::string> args;
    int width; // as shown, and as the report says
    int height;
};

class TurnedPicture : public PictureClips, public ::testing::WithParamInterface<TurnedRow> {};

// ffmpeg turns the picture before the encodes' filter: the picture is planned, scaled, said and
// reported as it is shown, 240 wide and 320 high, never squeezed into the coded 320x240.
TEST_P(TurnedPicture, IsPlannedAsShown) {
    const TurnedRow& row = GetParam();
    std::vector<std::string> args = {"--speed", "veryfast"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    nlohmann::json r;
    const Exit exit = Fit("turned.mp4", "mp4", args, r);
    ASSERT_EQ(exit.code, 0) << exit.err;
    EXPECT_EQ(r["picture"]["source_width"], 240);
    EXPECT_EQ(r["picture"]["source_height"], 320);
    EXPECT_EQ(r["picture"]["width"], row.width);
    EXPECT_EQ(r["picture"]["height"], row.height);
    const MediaInfo made = Probe(Output("mp4"));
    const StreamInfo& film = made.streams[static_cast<std::size_t>(made.video_index)];
    EXPECT_EQ(film.width, row.width);
    EXPECT_EQ(film.height, row.height);
    EXPECT_LE(fs::file_size(Output("mp4")), r["cap_bytes"].get<std::uint64_t>());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, TurnedPicture,
    ::testing::Values(TurnedRow{"AsTheSource", {"--max", "200kB"}, 240, 320},
                      TurnedRow{"AskedHeight", {"--max", "60kB", "--scale", "144"}, 108, 144},
                      TurnedRow{"DownTheLadder", {"--max", "5000B"}, 108, 144}),
    quorvin::testing::RowName{});

struct UnevenRow {
    const char* name;
    friend void PrintTo(const UnevenRow& row, std::ostream* os) { *os << row.name; }
    std::vector<std::string> args;
    const char* frame_rate; // as the report says it was made
    double frames;          // the file's video frames, within one
};

class UnevenFrames : public PictureClips, public ::testing::WithParamInterface<UnevenRow> {};

// Frames passed through keep their uneven times: 50 frames that run 2.48 s are a whole file,
// not one cut short, though Matroska states 25 fps; with --fps they are spaced evenly.
TEST_P(UnevenFrames, AreAWholeFile) {
    const UnevenRow& row = GetParam();
    std::vector<std::string> args = {"--max", "60kB", "--speed", "veryfast"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    nlohmann::json r;
    const Exit exit = Fit("uneven", "mp4", args, r);
    ASSERT_EQ(exit.code, 0) << exit.err;
    EXPECT_THAT(exit.err, ::testing::Not(::testing::HasSubstr("cut short")));
    const MediaInfo made = Probe(Output("mp4"));
    EXPECT_NEAR(made.duration_s, 2.48, 0.06);
    EXPECT_NEAR(static_cast<double>(made.frame_count), row.frames, 1.0);
    EXPECT_EQ(r["picture"]["frame_rate"], row.frame_rate);
}

INSTANTIATE_TEST_SUITE_P(Rows, UnevenFrames,
                         ::testing::Values(UnevenRow{"PassedThrough", {}, "25/1", 50},
                                           UnevenRow{
                                               "AtTwentyFps", {"--fps", "20"}, "20/1", 2.48 * 20}),
                         quorvin::testing::RowName{});

// The dry run plans with the library alone: an ffmpeg that marks each call is never run, and
// what it would run is printed and reported.
TEST_F(PictureClips, DryRunEncodesNothing) {
    const fs::path marker = work_->Path() / "ran";
    const fs::path fake = work_->Path() / "ffmpeg";
    std::ofstream(fake) << "#!/bin/sh\ntouch '" << marker.string() << "'\nexit 1\n";
    fs::permissions(fake, fs::perms::owner_all);
    const fs::path json = work_->Path() / "report.json";
    const Exit exit =
        testing::Run({QUORVIN_FIT_EXE, Clip("sixty").string(), "-o", Output("mp4").string(),
                      "--max", "14000B", "--dry-run", "--report", json.string()},
                     {{"QUORVIN_FFMPEG", fake.string()}});
    ASSERT_EQ(exit.code, 0) << exit.err;
    EXPECT_FALSE(fs::exists(marker)) << "ffmpeg was run";
    EXPECT_FALSE(fs::exists(Output("mp4")));
    const nlohmann::json r = nlohmann::json::parse(std::ifstream(json));
    EXPECT_TRUE(r["dry_run"].get<bool>());
    EXPECT_TRUE(r["attempts"].empty());
    EXPECT_EQ(r["picture"]["frame_rate"], "30/1");
    ASSERT_EQ(r["commands"].size(), 2U); // pass 1 and pass 2: the clip has no audio
    EXPECT_EQ(r["commands"][0][0], fake.string());
    EXPECT_THAT(r["commands"][1].dump(), ::testing::HasSubstr("\"fps=30/1\""));
}

struct DryFailRow {
    const char* name;
    friend void PrintTo(const DryFailRow& row, std::ostream* os) { *os << row.name; }
    std::vector<std::string> args;
    bool output_exists;
    int code;
    const char* error_code; // in the report
};

class DryRunFails : public PictureClips, public ::testing::WithParamInterface<DryFailRow> {};

// The dry run fails where the run would, with its exit code, and its report says why.
TEST_P(DryRunFails, AsTheRunWould) {
    const DryFailRow& row = GetParam();
    for (const bool dry : {true, false}) {
        fs::remove(work_->Path() / "report.json");
        if (row.output_exists) {
            std::ofstream(Output("mp4")) << "a file of the user's";
        }
        std::vector<std::string> args = row.args;
        if (dry) {
            args.emplace_back("--dry-run");
        }
        nlohmann::json r;
        const Exit exit = Fit("speech", "mp4", args, r);
        const char* what = dry ? "the dry run" : "the run";
        EXPECT_EQ(exit.code, row.code) << what << ": " << exit.err;
        EXPECT_EQ(r.value("error_code", ""), row.error_code) << what;
        EXPECT_EQ(r.value("dry_run", false), dry) << what;
        EXPECT_FALSE(r.value("fitted", true)) << what;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DryRunFails,
    ::testing::Values(DryFailRow{"OutputExists", {"--max", "60kB"}, true, 2, "output-exists"},
                      DryFailRow{"NoRoomForVideo", {"--max", "1kB"}, false, 1, "no-room-for-video"},
                      DryFailRow{"NoSuchAudioTrack",
                                 {"--max", "60kB", "--audio-tracks", "2"},
                                 false,
                                 2,
                                 "no-such-audio-track"}),
    quorvin::testing::RowName{});

struct DryRow {
    const char* name;
    friend void PrintTo(const DryRow& row, std::ostream* os) { *os << row.name; }
    const char* clip;
    const char* ext;
    std::vector<std::string> args;
    bool audio; // its bytes are estimated first, then measured: the video's rate follows them
};

class DryRunAsRun : public PictureClips, public ::testing::WithParamInterface<DryRow> {};

// The words of each command the dry run prints are those the run then gives ffmpeg, but for the
// private folder's name, and the video's rate where it follows the audio's bytes; the reports
// tell of the same input.
TEST_P(DryRunAsRun, GivesFfmpegTheSameWords) {
    const DryRow& row = GetParam();
    const fs::path log = work_->Path() / "argv";
    const fs::path wrapper = work_->Path() / "ffmpeg";
    std::ofstream(wrapper) << "#!/bin/sh\ncase \"$*\" in *-encoders*|*-version*) ;;\n"
                           << "*) for word; do printf '%s\\n' \"$word\"; done >>'" << log.string()
                           << "'; echo -- >>'" << log.string() << "';;\nesac\nexec '"
                           << FindFfmpeg().string() << "' \"$@\"\n";
    fs::permissions(wrapper, fs::perms::owner_all);
    const std::map<std::string, std::optional<std::string>> env = {
        {"QUORVIN_FFMPEG", wrapper.string()}, {"TMPDIR", work_->Path().string()}};
    std::vector<std::string> args = {QUORVIN_FIT_EXE, Clip(row.clip).string(), "-o",
                                     Output(row.ext).string()};
    args.insert(args.end(), row.args.begin(), row.args.end());
    std::vector<std::string> dry = args;
    const fs::path json = work_->Path() / "dry.json";
    dry.insert(dry.end(), {"--dry-run", "--report", json.string()});
    const Exit planned = testing::Run(dry, env);
    ASSERT_EQ(planned.code, 0) << planned.err;
    const fs::path run_json = work_->Path() / "run.json";
    args.insert(args.end(), {"--report", run_json.string()});
    const Exit ran = testing::Run(args, env);
    ASSERT_EQ(ran.code, 0) << ran.err;
    // The input as the plan saw it: the cut's, in both.
    EXPECT_EQ(nlohmann::json::parse(std::ifstream(json))["probe"],
              nlohmann::json::parse(std::ifstream(run_json))["probe"]);

    // The folder's name, "TMP" in the dry run, made absolute where it is a file: URL.
    const std::regex folder("[^ :=]*(quorvin-fit-[A-Za-z0-9]{6}|TMP)(?=/)");
    const auto words = [&](std::vector<std::string> command) {
        for (std::size_t i = 0; i < command.size(); ++i) {
            command[i] = std::regex_replace(command[i], folder, "TMP");
            if (row.audio && i > 0 && command[i - 1] == "-b:v") {
                command[i] = "RATE";
            }
        }
        return command;
    };
    std::vector<std::vector<std::string>> given(1);
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        if (line == "--") {
            given.emplace_back();
        } else {
            given.back().push_back(line);
        }
    }
    const nlohmann::json commands = nlohmann::json::parse(std::ifstream(json))["commands"];
    ASSERT_GE(given.size(), commands.size() + 1);
    for (std::size_t i = 0; i < commands.size(); ++i) {
        std::vector<std::string> shown = commands[i].get<std::vector<std::string>>();
        EXPECT_EQ(shown.front(), wrapper.string());
        shown.erase(shown.begin());
        EXPECT_EQ(words(shown), words(given[i])) << "command " << i + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, DryRunAsRun,
                         ::testing::Values(DryRow{"X265NoAudio",
                                                  "pattern",
                                                  "mp4",
                                                  {"--max", "40kB", "--video-codec", "x265",
                                                   "--speed", "ultrafast"},
                                                  false},
                                           DryRow{"TwoTracksCutScaledAndSlowed",
                                                  "tracks",
                                                  "mkv",
                                                  {"--max", "60kB", "--start", "0.5", "--scale",
                                                   "144", "--fps", "20", "--speed", "veryfast"},
                                                  true},
                                           DryRow{"Vp9AudioCopied",
                                                  "tracks",
                                                  "mkv",
                                                  {"--max", "400kB", "--audio-codec", "copy",
                                                   "--video-codec", "vp9", "--speed", "8"},
                                                  true}),
                         quorvin::testing::RowName{});

} // namespace
} // namespace quorvin::fit
