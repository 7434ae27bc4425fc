// SPDX-License-Identifier: MIT
#include <quorvin/fit/error.h>
#include <quorvin/fit/fit.h>
#include <quorvin/fit/media.h>
#include <quorvin/fit/options.h>
#include <quorvin/testing/rows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace quorvin::fit {
namespace {

std::vector<std::string_view> Args(const std::vector<std::string>& words) {
    return {words.begin(), words.end()};
}

struct GoodRow {
    const char* name;
    friend void PrintTo(const GoodRow& row, std::ostream* os) { *os << row.name; }
    std::vector<std::string> args;
    std::uint64_t cap;
    Container container;
    VideoCodec video;
    AudioChoice audio;
};

class OptionsAccepted : public ::testing::TestWithParam<GoodRow> {};

TEST_P(OptionsAccepted, ReadsTheCommandLine) {
    const GoodRow& row = GetParam();
    const std::vector<std::string> words = row.args;
    const Options o = ParseOptions(Args(words));
    EXPECT_EQ(o.input, "in.mov");
    EXPECT_EQ(o.cap_bytes, row.cap);
    EXPECT_EQ(o.container, row.container);
    EXPECT_EQ(o.video, row.video);
    EXPECT_EQ(o.audio, row.audio);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, OptionsAccepted,
    ::testing::Values(
        GoodRow{"Defaults",
                {"in.mov", "-o", "out.mp4", "--max", "10MB"},
                10'000'000,
                Container::Mp4,
                VideoCodec::X264,
                AudioCodec::Aac},
        GoodRow{"WebmTakesOpus",
                {"in.mov", "-o", "out.webm", "--max=10MiB", "--video-codec", "vp9"},
                10'485'760,
                Container::Webm,
                VideoCodec::Vp9,
                AudioCodec::Opus},
        GoodRow{"PresetAndUpperCaseExtension",
                {"--max", "discord-10mb", "--video-codec=x265", "-o", "OUT.MKV", "in.mov"},
                10'000'000,
                Container::Mkv,
                VideoCodec::X265,
                AudioCodec::Aac},
        GoodRow{"DashDashEndsOptions",
                {"-o", "out.mp4", "--max", "1GB", "--", "in.mov"},
                1'000'000'000,
                Container::Mp4,
                VideoCodec::X264,
                AudioCodec::Aac},
        GoodRow{"CopyInMkv",
                {"in.mov", "-o", "out.mkv", "--max", "700 MB", "--audio-codec", "copy"},
                700'000'000,
                Container::Mkv,
                VideoCodec::X264,
                kCopyAudio}),
    quorvin::testing::RowName{});

// With -o DIR/ the container comes from --name's extension, or --container for {ext}.
TEST(ManyOptions, ReadsTheFolderForm) {
    const std::vector<std::string> words = {
        "a.mov",       "b.mov", "-o", "d/", "--max",          "1MB",
        "--container", "mkv",   "-j", "3",  "--report-lines", "l.json"};
    const Options o = ParseOptions(Args(words));
    EXPECT_TRUE(o.many);
    EXPECT_EQ(o.inputs, (std::vector<std::filesystem::path>{"a.mov", "b.mov"}));
    EXPECT_EQ(o.container, Container::Mkv);
    EXPECT_EQ(o.jobs, 3);
    EXPECT_EQ(o.report_lines, std::filesystem::path("l.json"));

    const std::vector<std::string> named = {
        "a.mov", "-o", "d/", "--max", "1MB", "--name", "{stem}.webm", "--video-codec", "vp9"};
    const Options webm = ParseOptions(Args(named));
    EXPECT_TRUE(webm.many);
    EXPECT_EQ(webm.container, Container::Webm);
    EXPECT_EQ(webm.audio, AudioCodec::Opus);
}

struct BadRow {
    const char* name;
    friend void PrintTo(const BadRow& row, std::ostream* os) { *os << row.name; }
    std::vector<std::string> args;
    std::string message;
};

class OptionsRefused : public ::testing::TestWithParam<BadRow> {};

TEST_P(OptionsRefused, SaysWhatIsWrong) {
    const BadRow& row = GetParam();
    const std::vector<std::string> words = row.args;
    try {
        ParseOptions(Args(words));
        FAIL() << "accepted";
    } catch (const FitError& error) {
        EXPECT_EQ(error.Code(), kExitUsage);
        EXPECT_THAT(error.what(), ::testing::HasSubstr(row.message));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, OptionsRefused,
    ::testing::Values(
        BadRow{"NoInput", {"-o", "out.mp4", "--max", "10MB"}, "give one INPUT file"},
        BadRow{"TwoInputsIntoOneFile",
               {"a", "b", "-o", "out.mp4", "--max", "10MB"},
               "2 INPUT files go into a folder: give it as -o DIR/, not out.mp4"},
        BadRow{"JobsForOneFile",
               {"a", "-o", "out.mp4", "--max", "10MB", "--jobs", "2"},
               "--jobs is for many files: give -o DIR/"},
        BadRow{"ReportForManyFiles",
               {"a", "b", "-o", "d/", "--max", "10MB", "--report", "r.json"},
               "--report is for one file; with -o DIR/ use --report-lines FILE"},
        BadRow{"NameWithoutContainer",
               {"a", "-o", "d/", "--max", "10MB", "--name", "{stem}"},
               "--name must make names that end in .mp4, .mkv or .webm"},
        BadRow{"JobsZero",
               {"a", "-o", "d/", "--max", "10MB", "--jobs", "0"},
               "--jobs takes a whole number from 1 to 64, not '0'"},
        BadRow{"X264IntoWebmFolder",
               {"a", "-o", "d/", "--max", "10MB", "--container", "webm"},
               "webm cannot hold x264 video"},
        BadRow{"NoOutput", {"in.mov", "--max", "10MB"}, "-o OUTPUT"},
        BadRow{"NoMax", {"in.mov", "-o", "out.mp4"}, "--max SIZE|PRESET"},
        BadRow{"BareNumberCap", {"in.mov", "-o", "out.mp4", "--max", "10"}, "--max: "},
        BadRow{"UnknownExtension",
               {"in.mov", "-o", "out.avi", "--max", "10MB"},
               "OUTPUT must end in .mp4, .mkv or .webm"},
        BadRow{"X264InWebm",
               {"in.mov", "-o", "out.webm", "--max", "10MB"},
               "webm cannot hold x264 video: use vp9 or av1"},
        BadRow{"AacInWebm",
               {"in.mov", "-o", "out.webm", "--max", "10MB", "--video-codec", "vp9",
                "--audio-codec", "aac"},
               "webm cannot hold aac audio: use opus"},
        BadRow{"UnknownCodec",
               {"in.mov", "-o", "o.mp4", "--max", "1MB", "--video-codec", "h264"},
               "--video-codec takes x264, x265, vp9 or av1, not 'h264'"},
        BadRow{"AttemptsZero",
               {"in.mov", "-o", "o.mp4", "--max", "1MB", "--attempts", "0"},
               "--attempts takes a whole number from 1 to 10, not '0'"},
        BadRow{"MarginNotANumber",
               {"in.mov", "-o", "o.mp4", "--max", "1MB", "--margin", "5%"},
               "--margin takes a percentage"},
        BadRow{"KbpsWithCopy",
               {"in.mov", "-o", "o.mp4", "--max", "1MB", "--audio-codec", "copy", "--audio-kbps",
                "96"},
               "--audio-kbps has no use with --audio-codec copy"},
        BadRow{"MissingValue", {"in.mov", "-o", "o.mp4", "--max"}, "--max needs a value"},
        BadRow{"FlagWithValue",
               {"in.mov", "-o", "o.mp4", "--max", "1MB", "--force=yes"},
               "--force takes no value"},
        BadRow{"UnknownOption",
               {"in.mov", "-o", "o.mp4", "--max", "1MB", "--crf", "20"},
               "unknown option '--crf'"},
        BadRow{"ScaleTooSmall",
               {"in.mov", "-o", "o.mp4", "--max", "1MB", "--scale", "8"},
               "--scale takes auto, keep or a whole number from 16 to 4320, not '8'"},
        BadRow{"ScaleWord",
               {"in.mov", "-o", "o.mp4", "--max", "1MB", "--scale", "half"},
               "--scale takes auto, keep or"},
        BadRow{"FpsZero",
               {"in.mov", "-o", "o.mp4", "--max", "1MB", "--fps", "0"},
               "--fps takes auto, keep or a whole number from 1 to 240"},
        BadRow{"EndBeforeStart",
               {"in.mov", "-o", "o.mp4", "--max", "1MB", "--start", "1:00", "--end", "30"},
               "--end must come after --start"},
        BadRow{"EndAndDuration",
               {"in.mov", "-o", "o.mp4", "--max", "1MB", "--end", "30", "--duration", "10"},
               "give --end or --duration, not both"},
        BadRow{"StartNotATime",
               {"in.mov", "-o", "o.mp4", "--max", "1MB", "--start", "soon"},
               "--start: "},
        BadRow{"DryRunForManyFiles",
               {"a.mov", "b.mov", "-o", "out/", "--max", "1MB", "--dry-run"},
               "--dry-run is for one file"},
        BadRow{"AudioTrackZero",
               {"in.mov", "-o", "o.mp4", "--max", "1MB", "--audio-tracks", "0"},
               "--audio-tracks takes all, first or track numbers from 1 to 64 such as 1,3, not "
               "'0'"},
        BadRow{"AudioTrackListWithAHole",
               {"in.mov", "-o", "o.mp4", "--max", "1MB", "--audio-tracks", "1,,2"},
               "not '1,,2'"},
        BadRow{"AudioTrackListEndsInAComma",
               {"in.mov", "-o", "o.mp4", "--max", "1MB", "--audio-tracks", "1,"},
               "not '1,'"},
        BadRow{"AudioTrackWord",
               {"in.mov", "-o", "o.mp4", "--max", "1MB", "--audio-tracks", "none"},
               "not 'none'"}),
    quorvin::testing::RowName{});

struct PictureRow {
    const char* name;
    friend void PrintTo(const PictureRow& row, std::ostream* os) { *os << row.name; }
    std::vector<std::string> more;
    ScaleChoice scale;
    FpsChoice fps;
};

class PictureOptions : public ::testing::TestWithParam<PictureRow> {};

TEST_P(PictureOptions, ReadsScaleAndFps) {
    const PictureRow& row = GetParam();
    std::vector<std::string> words = {"in.mov", "-o", "out.mp4", "--max", "10MB"};
    words.insert(words.end(), row.more.begin(), row.more.end());
    const Options o = ParseOptions(Args(words));
    EXPECT_EQ(o.scale.mode, row.scale.mode);
    EXPECT_EQ(o.scale.height, row.scale.height);
    EXPECT_EQ(o.fps.mode, row.fps.mode);
    EXPECT_EQ(o.fps.fps, row.fps.fps);
}

INSTANTIATE_TEST_SUITE_P(Rows, PictureOptions,
                         ::testing::Values(PictureRow{"AutoByDefault", {}, {}, {}},
                                           PictureRow{"Keep",
                                                      {"--scale", "keep", "--fps=keep"},
                                                      {.mode = ScaleChoice::Keep},
                                                      {.mode = FpsChoice::Keep}},
                                           PictureRow{"Values",
                                                      {"--scale", "720", "--fps", "24"},
                                                      {.mode = ScaleChoice::Height, .height = 720},
                                                      {.mode = FpsChoice::Rate, .fps = 24}},
                                           PictureRow{"AutoAfterKeep",
                                                      {"--scale", "keep", "--scale", "auto"},
                                                      {.mode = ScaleChoice::Auto},
                                                      {}}),
                         quorvin::testing::RowName{});

struct TracksRow {
    const char* name;
    friend void PrintTo(const TracksRow& row, std::ostream* os) { *os << row.name; }
    std::vector<std::string> more;
    AudioTrackChoice::Mode mode;
    std::vector<int> numbers;
    bool subtitles;
    bool chapters;
};

class TrackOptions : public ::testing::TestWithParam<TracksRow> {};

TEST_P(TrackOptions, ReadsWhichStreamsToKeep) {
    const TracksRow& row = GetParam();
    std::vector<std::string> words = {"in.mov", "-o", "out.mkv", "--max", "10MB"};
    words.insert(words.end(), row.more.begin(), row.more.end());
    const Options o = ParseOptions(Args(words));
    EXPECT_EQ(o.audio_tracks.mode, row.mode);
    EXPECT_EQ(o.audio_tracks.numbers, row.numbers);
    EXPECT_EQ(o.subtitles, row.subtitles);
    EXPECT_EQ(o.chapters, row.chapters);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, TrackOptions,
    ::testing::Values(TracksRow{"EverythingByDefault", {}, AudioTrackChoice::All, {}, true, true},
                      TracksRow{"First",
                                {"--audio-tracks", "first", "--no-subtitles"},
                                AudioTrackChoice::First,
                                {},
                                false,
                                true},
                      // In the order given, each once.
                      TracksRow{"List",
                                {"--audio-tracks=3,1,3", "--no-chapters"},
                                AudioTrackChoice::List,
                                {3, 1},
                                true,
                                false},
                      TracksRow{"AllAfterAList",
                                {"--audio-tracks", "2", "--audio-tracks", "all"},
                                AudioTrackChoice::All,
                                {},
                                true,
                                true}),
    quorvin::testing::RowName{});

struct AudioRow {
    const char* name;
    friend void PrintTo(const AudioRow& row, std::ostream* os) { *os << row.name; }
    std::uint64_t cap;
    double seconds;
    int tracks;
    AudioCodec codec;
    int kbps;
};

class AudioRate : public ::testing::TestWithParam<AudioRow> {};

TEST_P(AudioRate, SuitsTheCap) {
    const AudioRow& row = GetParam();
    EXPECT_EQ(AutoAudioKbps(row.cap, row.seconds, row.tracks, row.codec), row.kbps);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, AudioRate,
    ::testing::Values(
        // 10 MB over 60 s is 1333 kbit/s in all, an eighth 166; 700 MB over 90 min, 1037 and 129.
        AudioRow{"ChatClip", 10'000'000, 60, 1, AudioCodec::Aac, 160},
        AudioRow{"ChatClipOpusCapped", 100'000'000, 60, 1, AudioCodec::Opus, 160},
        AudioRow{"FilmOnACd", 700'000'000, 5400, 1, AudioCodec::Aac, 128},
        AudioRow{"TwoTracksShare", 700'000'000, 5400, 2, AudioCodec::Aac, 64},
        AudioRow{"TinyCapStillThirtyTwo", 1'000'000, 600, 1, AudioCodec::Opus, 32},
        AudioRow{"LargeAacTops", 25'000'000'000, 5400, 1, AudioCodec::Aac, 192}),
    quorvin::testing::RowName{});

std::string Captured(std::FILE* file) {
    std::rewind(file);
    std::string text;
    for (int c; (c = std::fgetc(file)) != EOF;) {
        text += static_cast<char>(c);
    }
    return text;
}

struct MainRow {
    const char* name;
    friend void PrintTo(const MainRow& row, std::ostream* os) { *os << row.name; }
    std::vector<std::string> args;
    int code;
    std::string out; // a part of standard output
    std::string err; // a part of standard error
};

class MainExit : public ::testing::TestWithParam<MainRow> {};

TEST_P(MainExit, CodeAndText) {
    const MainRow& row = GetParam();
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    ASSERT_TRUE(out && err);
    const std::vector<std::string> words = row.args;
    EXPECT_EQ(Main(Args(words), out, err), row.code);
    EXPECT_THAT(Captured(out), ::testing::HasSubstr(row.out));
    EXPECT_THAT(Captured(err), ::testing::HasSubstr(row.err));
    std::fclose(out);
    std::fclose(err);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, MainExit,
    ::testing::Values(
        MainRow{"Help", {"--help"}, 0, "--max SIZE|PRESET", ""},
        MainRow{"HelpWinsOverMissingInput", {"-o", "x.mp4", "-h"}, 0, "Exit status", ""},
        MainRow{"Version", {"--version"}, 0, "quorvin-fit (Quorvin) ", ""},
        // quorvin-calc is in another package: the presets are listed here too.
        MainRow{"ListPresets",
                {"--list-presets"},
                0,
                "discord-10mb          10000000 B  Discord upload without Nitro, 10 MB (2024)\n",
                ""},
        MainRow{"UsageErrorIsTwo", {"in.mov"}, 2, "", "quorvin-fit: give the OUTPUT file"},
        MainRow{"MissingInputIsOne",
                {"/nonexistent/in.mov", "-o", "o.mp4", "--max", "1MB"},
                1,
                "",
                "quorvin-fit: cannot read /nonexistent/in.mov"}),
    quorvin::testing::RowName{});

} // namespace
} // namespace quorvin::fit
