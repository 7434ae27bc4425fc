// SPDX-License-Identifier: MIT
#include "run_support.h"

#include <quorvin/fit/probe.h>
#include <quorvin/fit/process.h>
#include <quorvin/testing/rows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// Every audio track, subtitle, chapter and attachment an input has goes through, as each
// container holds it, with the real ffmpeg on a clip of two seconds.
namespace quorvin::fit {
namespace {

namespace fs = std::filesystem;
using testing::Exit;
using testing::Scratch;

// A picture subtitle as a .sup file holds it: two cues of an 8x2 box, each shown and then
// cleared. Segments: "PG", presentation and decoding times (90 kHz), type, length, data.
void WritePictureSubtitles(const fs::path& path) {
    std::string out;
    const auto be = [&out](std::uint64_t value, int bytes) {
        for (int i = bytes - 1; i >= 0; --i) {
            out += static_cast<char>((value >> (8 * i)) & 0xff);
        }
    };
    const auto segment = [&](std::uint32_t pts, int type, const std::string& data) {
        out += "PG";
        be(pts, 4);
        be(0, 4);
        be(static_cast<std::uint64_t>(type), 1);
        be(data.size(), 2);
        out += data;
    };
    const auto bytes = [](std::initializer_list<int> values) {
        std::string data;
        for (const int v : values) {
            data += static_cast<char>(v);
        }
        return data;
    };
    // One line of 8 pixels of colour 1, then the line's end; twice.
    const std::string rle = bytes({0, 0x88, 1, 0, 0, 0, 0x88, 1, 0, 0});
    int number = 0;
    for (const auto& [show_ms, clear_ms] : {std::pair{200, 900}, std::pair{1100, 1800}}) {
        const auto show = static_cast<std::uint32_t>(show_ms * 90);
        const auto clear = static_cast<std::uint32_t>(clear_ms * 90);
        // Composition 320x240: one object at (100, 200), an epoch start.
        segment(show, 0x16,
                bytes({1, 0x40, 0, 0xf0, 0x10, 0, number++, 0x80, 0, 0, 1, 0, 0, 0, 0, 0, 100, 0,
                       200}));
        segment(show, 0x17, bytes({1, 0, 0, 100, 0, 200, 0, 8, 0, 2}));
        segment(show, 0x14, bytes({0, 0, 1, 235, 128, 128, 255}));
        segment(show, 0x15,
                bytes({0, 0, 0, 0xc0, 0, 0, static_cast<int>(rle.size() + 4), 0, 8, 0, 2}) + rle);
        segment(show, 0x80, "");
        segment(clear, 0x16, bytes({1, 0x40, 0, 0xf0, 0x10, 0, number++, 0, 0, 0, 0}));
        segment(clear, 0x17, bytes({1, 0, 0, 100, 0, 200, 0, 8, 0, 2}));
        segment(clear, 0x80, "");
    }
    std::ofstream(path, std::ios::binary) << out;
}

// A time as ffprobe's JSON gives it, NaN when it has none.
double SecondsOf(const nlohmann::json& j, const char* key) {
    return std::stod(j.value(key, std::string("nan")));
}

class Streams : public ::testing::Test {
public:
    // Video; audio in English (titled, default) and Italian (titled, a commentary); an SRT
    // subtitle in English, forced; a picture subtitle; two chapters; a font attached.
    static void SetUpTestSuite() {
        const fs::path ffmpeg = FindFfmpeg();
        dir_ = std::make_unique<Scratch>("streams-clips");
        const fs::path& d = dir_->Path();
        std::ofstream(d / "subs.srt") << "1\n00:00:00,200 --> 00:00:00,900\nHello <i>there</i>\n\n"
                                         "2\n00:00:01,100 --> 00:00:01,800\nSecond line, ünïcode\n";
        std::ofstream(d / "chapters.txt")
            << ";FFMETADATA1\ntitle=Two chapters\n"
               "[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1000\ntitle=Opening\n"
               "[CHAPTER]\nTIMEBASE=1/1000\nSTART=1000\nEND=2000\ntitle=Closing\n";
        std::ofstream(d / "font.ttf", std::ios::binary) << std::string(3000, '\x5a');
        WritePictureSubtitles(d / "subs.sup");
        const Exit made = testing::Run({ffmpeg.string(),
                                        "-nostdin",
                                        "-loglevel",
                                        "error",
                                        "-y",
                                        "-f",
                                        "lavfi",
                                        "-i",
                                        testing::PatternSource(2),
                                        "-f",
                                        "lavfi",
                                        "-i",
                                        testing::SineSource(2),
                                        "-f",
                                        "lavfi",
                                        "-i",
                                        "sine=frequency=660:sample_rate=48000:duration=2",
                                        "-i",
                                        (d / "subs.srt").string(),
                                        "-i",
                                        (d / "subs.sup").string(),
                                        "-i",
                                        (d / "chapters.txt").string(),
                                        "-map",
                                        "0",
                                        "-map",
                                        "1",
                                        "-map",
                                        "2",
                                        "-map",
                                        "3",
                                        "-map",
                                        "4",
                                        "-map_metadata",
                                        "5",
                                        "-map_chapters",
                                        "5",
                                        "-c:v",
                                        "ffv1",
                                        "-c:a",
                                        "flac",
                                        "-c:s",
                                        "copy",
                                        "-metadata:s:a:0",
                                        "language=eng",
                                        "-metadata:s:a:0",
                                        "title=English",
                                        "-metadata:s:a:1",
                                        "language=ita",
                                        "-metadata:s:a:1",
                                        "title=Commento",
                                        "-metadata:s:s:0",
                                        "language=eng",
                                        "-metadata:s:s:0",
                                        "title=English subs",
                                        "-disposition:a:0",
                                        "default",
                                        "-disposition:a:1",
                                        "comment",
                                        "-disposition:s:0",
                                        "forced",
                                        "-disposition:s:1",
                                        "0",
                                        "-attach",
                                        (d / "font.ttf").string(),
                                        "-metadata:s:t",
                                        "mimetype=application/x-truetype-font",
                                        Clip().string()});
        if (made.code != 0) {
            throw std::runtime_error("cannot make the clip with every kind of stream: " + made.err);
        }
    }
    static void TearDownTestSuite() { dir_.reset(); }
    static fs::path Clip() { return dir_->Path() / "all.mkv"; }

protected:
    void SetUp() override { work_ = std::make_unique<Scratch>("streams-work"); }
    void TearDown() override { work_.reset(); }
    fs::path Output(const std::string& ext) const { return work_->Path() / ("out." + ext); }

    // ffprobe's view of a file: each stream but mp4's chapter track as "codec language 'title'
    // +disposition", then each chapter's title.
    std::string Described(const fs::path& file) const {
        const fs::path json = work_->Path() / "probed.json";
        const Exit probed = testing::Run(
            {(FindFfmpeg().parent_path() / "ffprobe").string(), "-v", "error", "-show_entries",
             "stream=codec_type,codec_name:stream_tags=language,title:stream_disposition=default,"
             "comment,forced:chapter_tags=title",
             "-show_chapters", "-of", "json", "-o", json.string(), file.string()});
        if (probed.code != 0) {
            ADD_FAILURE() << probed.err;
            return "";
        }
        const nlohmann::json j = nlohmann::json::parse(std::ifstream(json));
        std::string text;
        for (const nlohmann::json& s : j["streams"]) {
            if (s["codec_type"] == "data") {
                continue;
            }
            text += (text.empty() ? "" : "; ") + s["codec_name"].get<std::string>();
            const nlohmann::json tags = s.value("tags", nlohmann::json::object());
            if (tags.contains("language") && tags["language"] != "und") {
                text += " " + tags["language"].get<std::string>();
            }
            if (tags.contains("title")) {
                text += " '" + tags["title"].get<std::string>() + "'";
            }
            for (const char* flag : {"default", "comment", "forced"}) {
                if (s["disposition"].value(flag, 0) == 1 && s["codec_type"] != "video") {
                    text += std::string(" +") + flag;
                }
            }
        }
        for (const nlohmann::json& c : j["chapters"]) {
            text += "; chapter " + c["tags"].value("title", "");
        }
        return text;
    }

    // The file's size less the same file without its subtitles, attachments and chapters, as
    // ffmpeg's muxer writes them: what they really took.
    std::uint64_t ExtraOf(const fs::path& file, const std::string& muxer) const {
        const fs::path bare = work_->Path() / ("bare." + file.extension().string().substr(1));
        const Exit made =
            testing::Run({FindFfmpeg().string(), "-nostdin", "-loglevel", "error", "-y", "-i",
                          file.string(), "-map", "0:v", "-map", "0:a", "-c", "copy",
                          "-map_chapters", "-1", "-f", muxer, bare.string()});
        if (made.code != 0) {
            ADD_FAILURE() << made.err;
            return 0;
        }
        const std::uint64_t whole = fs::file_size(file);
        const std::uint64_t less = fs::file_size(bare);
        return whole > less ? whole - less : 0;
    }

    // ffprobe's JSON of what `what` asks of a file.
    nlohmann::json Probed(const fs::path& file, const std::vector<std::string>& what) const {
        const fs::path json = work_->Path() / "probed.json";
        std::vector<std::string> args = {(FindFfmpeg().parent_path() / "ffprobe").string(), "-v",
                                         "error"};
        args.insert(args.end(), what.begin(), what.end());
        args.insert(args.end(), {"-of", "json", "-o", json.string(), file.string()});
        const Exit probed = testing::Run(args);
        if (probed.code != 0) {
            ADD_FAILURE() << probed.err;
            return nlohmann::json::object();
        }
        return nlohmann::json::parse(std::ifstream(json));
    }

    static std::unique_ptr<Scratch> dir_;
    std::unique_ptr<Scratch> work_;
};

std::unique_ptr<Scratch> Streams::dir_;

struct StreamsRow {
    const char* name;
    friend void PrintTo(const StreamsRow& row, std::ostream* os) { *os << row.name; }
    const char* ext;
    const char* muxer;
    std::vector<std::string> args;
    std::string expected; // Described() of the output
    std::vector<std::string> warnings;
    std::vector<std::string> not_said; // warnings that must not appear
};

class KeptStreams : public Streams, public ::testing::WithParamInterface<StreamsRow> {};

// Each output is at or under the cap with the streams each container holds, as documented;
// what the kept subtitles, chapters and attachments really took is within what the plan took
// off the video for them.
TEST_P(KeptStreams, AreWrittenAndCounted) {
    const StreamsRow& row = GetParam();
    const fs::path json = work_->Path() / "report.json";
    std::vector<std::string> args = {
        QUORVIN_FIT_EXE, Clip().string(), "-o",       Output(row.ext).string(),
        "--max",         "120kB",         "--report", json.string()};
    args.insert(args.end(), row.args.begin(), row.args.end());
    const Exit exit = testing::Run(args, {{"TMPDIR", work_->Path().string()}});
    ASSERT_EQ(exit.code, 0) << exit.err;
    EXPECT_LE(fs::file_size(Output(row.ext)), 120'000U);
    EXPECT_EQ(Described(Output(row.ext)), row.expected);
    for (const std::string& warning : row.warnings) {
        EXPECT_THAT(exit.err, ::testing::HasSubstr("warning: " + warning));
    }
    for (const std::string& quiet : row.not_said) {
        EXPECT_THAT(exit.err, ::testing::Not(::testing::HasSubstr(quiet)));
    }
    const nlohmann::json r = nlohmann::json::parse(std::ifstream(json));
    const nlohmann::json& extra = r["extra_bytes"];
    const std::uint64_t planned = extra["subtitles"].get<std::uint64_t>() +
                                  extra["chapters"].get<std::uint64_t>() +
                                  extra["attachments"].get<std::uint64_t>();
    const std::uint64_t taken = ExtraOf(Output(row.ext), row.muxer);
    EXPECT_LE(taken, planned);
    EXPECT_EQ(taken > 0, planned > 0) << "taken " << taken << " B, planned " << planned << " B";
    for (const nlohmann::json& s : r["streams"]) {
        if (s["type"] != "video") {
            EXPECT_EQ(s["fate"] == "dropped", s["budget_bytes"] == 0) << s.dump();
        }
    }
    std::printf("FIGURE %s size=%ju fill=%.4f extra_planned=%ju extra_taken=%ju\n", row.name,
                static_cast<std::uintmax_t>(fs::file_size(Output(row.ext))),
                r["fill"].get<double>(), static_cast<std::uintmax_t>(planned),
                static_cast<std::uintmax_t>(taken));
}

const std::string kPictureDropped =
    "subtitle #4 (hdmv_pgs_subtitle) dropped: it is made of pictures, which only mkv holds";
const std::string kFontDropped = "attachment #5 (font.ttf) dropped: only mkv holds attachments";

INSTANTIATE_TEST_SUITE_P(
    Rows, KeptStreams,
    ::testing::Values(
        // mp4 writes no track titles, and marks the first track of each kind default; its
        // chapters go in a text track of their own too.
        StreamsRow{"Mp4",
                   "mp4",
                   "mp4",
                   {"--speed", "veryfast"},
                   "h264; aac eng +default; aac ita +comment; mov_text eng +default +forced; "
                   "chapter Opening; chapter Closing",
                   {kPictureDropped, kFontDropped},
                   {}},
        StreamsRow{"Mkv",
                   "mkv",
                   "matroska",
                   {"--speed", "veryfast"},
                   "h264; aac eng 'English' +default; aac ita 'Commento' +comment; subrip eng "
                   "'English subs' +forced; hdmv_pgs_subtitle; ttf; chapter Opening; chapter "
                   "Closing",
                   {},
                   {"warning"}},
        // webm holds no "comment" disposition.
        StreamsRow{"Webm",
                   "webm",
                   "webm",
                   {"--video-codec", "vp9", "--speed", "8"},
                   "vp9; opus eng 'English' +default; opus ita 'Commento'; webvtt eng 'English "
                   "subs' +forced; chapter Opening; chapter Closing",
                   {kPictureDropped, kFontDropped},
                   {}},
        StreamsRow{
            "FirstAudioTrack",
            "mp4",
            "mp4",
            {"--speed", "veryfast", "--audio-tracks", "first"},
            "h264; aac eng +default; mov_text eng +default +forced; chapter Opening; chapter "
            "Closing",
            {},
            {}},
        StreamsRow{"AudioTrackListed",
                   "mkv",
                   "matroska",
                   {"--speed", "veryfast", "--audio-tracks", "2"},
                   "h264; aac ita 'Commento' +comment; subrip eng 'English subs' +forced; "
                   "hdmv_pgs_subtitle; ttf; chapter Opening; chapter Closing",
                   {},
                   {}},
        // Dropped on request: no warning about the picture subtitle either.
        StreamsRow{"NoSubtitles",
                   "mp4",
                   "mp4",
                   {"--speed", "veryfast", "--no-subtitles"},
                   "h264; aac eng +default; aac ita +comment; chapter Opening; chapter Closing",
                   {kFontDropped},
                   {"warning: subtitle"}},
        StreamsRow{"NoChapters",
                   "mkv",
                   "matroska",
                   {"--speed", "veryfast", "--no-chapters"},
                   "h264; aac eng 'English' +default; aac ita 'Commento' +comment; subrip eng "
                   "'English subs' +forced; hdmv_pgs_subtitle; ttf",
                   {},
                   {}},
        // A cut keeps the chapter that reaches into it.
        StreamsRow{"CutKeepsTheChapterItReaches",
                   "mkv",
                   "matroska",
                   {"--speed", "veryfast", "--start", "1.2"},
                   "h264; aac eng 'English' +default; aac ita 'Commento' +comment; subrip eng "
                   "'English subs' +forced; hdmv_pgs_subtitle; ttf; chapter Closing",
                   {},
                   {}}),
    quorvin::testing::RowName{});

// A track number the input does not have is refused before any encode.
TEST_F(Streams, AnAudioTrackTheInputLacksIsAUsageError) {
    const Exit exit = testing::Run({QUORVIN_FIT_EXE, Clip().string(), "-o", Output("mp4").string(),
                                    "--max", "120kB", "--audio-tracks", "1,3"});
    EXPECT_EQ(exit.code, 2) << exit.err;
    EXPECT_THAT(exit.err, ::testing::HasSubstr("--audio-tracks names track 3, but " +
                                               Clip().string() + " has 2 audio tracks"));
    EXPECT_FALSE(fs::exists(Output("mp4")));
}

// The probe reads what each stream is for, and counts the subtitles' bytes without reading
// any other stream's.
TEST_F(Streams, TheProbeReadsEveryKindOfStream) {
    const MediaInfo info = Probe(Clip());
    ASSERT_EQ(info.streams.size(), 6U);
    const StreamInfo& italian = info.streams[2];
    EXPECT_EQ(italian.language, "ita");
    EXPECT_EQ(italian.title, "Commento");
    EXPECT_EQ(italian.disposition, "comment");
    const StreamInfo& text = info.streams[3];
    EXPECT_FALSE(text.bitmap);
    EXPECT_EQ(text.disposition, "forced");
    EXPECT_EQ(text.packets, 2U);
    // The cues' text as SRT gives it, less the numbers and times mkv keeps apart.
    EXPECT_EQ(text.packet_bytes, std::string("Hello <i>there</i>Second line, ünïcode").size());
    ASSERT_EQ(text.packet_times.size(), 2U);
    EXPECT_EQ(text.packet_times[1].start_us, 1'100'000);
    EXPECT_EQ(text.packet_times[1].end_us, 1'800'000);
    EXPECT_EQ(text.packet_times[1].bytes, std::string("Second line, ünïcode").size());
    EXPECT_TRUE(info.streams[4].bitmap);
    EXPECT_GT(info.streams[4].packet_bytes, 0U);
    EXPECT_EQ(info.streams[0].packet_bytes, 0U);
    const StreamInfo& font = info.streams[5];
    EXPECT_EQ(font.kind, StreamKind::Attachment);
    EXPECT_EQ(font.filename, "font.ttf");
    EXPECT_EQ(font.mimetype, "application/x-truetype-font");
    EXPECT_EQ(font.extra_bytes, 3000U);
    ASSERT_EQ(info.chapters.size(), 2U);
    EXPECT_EQ(info.chapters[1].title, "Closing");
    EXPECT_DOUBLE_EQ(info.chapters[1].start_s, 1.0);
    EXPECT_DOUBLE_EQ(info.chapters[1].end_s, 2.0);
}

// 3 s of the pattern and a sine in FLAC, with the SubRip cues of `srt` copied, into `out`;
// `inputs` come after the cues, and `options` give the video's codec and the rest.
void MakeCutClip(const fs::path& srt, const std::vector<std::string>& inputs,
                 const std::vector<std::string>& options, const fs::path& out) {
    std::vector<std::string> args = {FindFfmpeg().string(),
                                     "-nostdin",
                                     "-loglevel",
                                     "error",
                                     "-y",
                                     "-f",
                                     "lavfi",
                                     "-i",
                                     testing::PatternSource(3),
                                     "-f",
                                     "lavfi",
                                     "-i",
                                     testing::SineSource(3),
                                     "-i",
                                     srt.string()};
    args.insert(args.end(), inputs.begin(), inputs.end());
    args.insert(args.end(), {"-map", "0", "-map", "1", "-map", "2"});
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {"-c:a", "flac", "-c:s", "copy", out.string()});
    const Exit made = testing::Run(args);
    if (made.code != 0) {
        throw std::runtime_error("cannot make the clip " + out.string() + ": " + made.err);
    }
}

// A clip of 3 s whose subtitles are one long cue of 30,000 B from 0.6 to 1.9 s and a short
// one from 2.3 to 2.8 s.
class CutSubtitles : public Streams, public ::testing::WithParamInterface<StreamsRow> {
public:
    static void SetUpTestSuite() {
        Streams::SetUpTestSuite();
        const fs::path& d = dir_->Path();
        std::string cue;
        for (int line = 0; line < 300; ++line) {
            cue += std::string(99, static_cast<char>('a' + line % 26)) + "\n";
        }
        std::ofstream(d / "long.srt") << "1\n00:00:00,600 --> 00:00:01,900\n"
                                      << cue << "\n2\n00:00:02,300 --> 00:00:02,800\nLast words\n";
        MakeCutClip(d / "long.srt", {}, {"-c:v", "ffv1"}, CutClip());
    }
    static fs::path CutClip() { return dir_->Path() / "long-cue.mkv"; }
};

// A cut counts the subtitle packets shown within it, not the whole input's: counted whole,
// the long cue alone would leave no room for the video under this cap.
TEST_P(CutSubtitles, CountOnlyWhatTheCutShows) {
    const StreamsRow& row = GetParam();
    const fs::path json = work_->Path() / "report.json";
    std::vector<std::string> args = {QUORVIN_FIT_EXE,
                                     CutClip().string(),
                                     "-o",
                                     Output(row.ext).string(),
                                     "--max",
                                     "60kB",
                                     "--speed",
                                     "veryfast",
                                     "--report",
                                     json.string()};
    args.insert(args.end(), row.args.begin(), row.args.end());
    const Exit exit = testing::Run(args, {{"TMPDIR", work_->Path().string()}});
    ASSERT_EQ(exit.code, 0) << exit.err;
    EXPECT_LE(fs::file_size(Output(row.ext)), 60'000U);
    EXPECT_EQ(Described(Output(row.ext)), row.expected);
    const nlohmann::json r = nlohmann::json::parse(std::ifstream(json));
    const std::uint64_t planned = r["extra_bytes"]["subtitles"].get<std::uint64_t>();
    EXPECT_LT(planned, 4'000U);
    EXPECT_LE(ExtraOf(Output(row.ext), row.muxer), planned);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CutSubtitles,
    ::testing::Values(
        StreamsRow{"AfterTheLongCue",
                   "mp4",
                   "mp4",
                   {"--start", "2.1"},
                   "h264; aac +default; mov_text +default",
                   {},
                   {}},
        StreamsRow{
            "BeforeTheLongCue", "mkv", "matroska", {"--end", "0.5"}, "h264; aac; subrip", {}, {}}),
    quorvin::testing::RowName{});

// A clip of 3 s whose cues begin before a cut from 1.0 to 2.5 s and end inside it, lie within
// it, and come after it; its chapters begin before it, reach past its end, and come after it.
// Its one key frame is at 0 s, as in a long group of pictures, so the seek reads the first cue.
class CutCues : public Streams, public ::testing::WithParamInterface<StreamsRow> {
public:
    static void SetUpTestSuite() {
        Streams::SetUpTestSuite();
        const fs::path& d = dir_->Path();
        std::ofstream(d / "cues.srt") << "1\n00:00:00,500 --> 00:00:01,500\nBefore\n\n"
                                         "2\n00:00:01,800 --> 00:00:02,200\nWithin\n\n"
                                         "3\n00:00:02,700 --> 00:00:02,900\nAfter\n";
        std::ofstream(d / "cue-chapters.txt")
            << ";FFMETADATA1\n"
               "[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1200\ntitle=Opening\n"
               "[CHAPTER]\nTIMEBASE=1/1000\nSTART=1200\nEND=2600\ntitle=Middle\n"
               "[CHAPTER]\nTIMEBASE=1/1000\nSTART=2600\nEND=3000\ntitle=Credits\n";
        MakeCutClip(d / "cues.srt", {"-i", (d / "cue-chapters.txt").string()},
                    {"-map_chapters", "3", "-c:v", "libx264", "-g", "250", "-preset", "ultrafast"},
                    CuesClip());
    }
    static fs::path CuesClip() { return dir_->Path() / "cues.mkv"; }
};

// The cut file starts with its picture at 0 and holds the cue within the cut at its place in
// the cut, and only the chapters the plan keeps, none reaching a frame past its end. The cue that
// begins before the cut is dropped: left at its time before 0, it made mkv and webm start every
// other stream that much later, and mp4 show its cues at the wrong times.
TEST_P(CutCues, StayWithThePicture) {
    const StreamsRow& row = GetParam();
    std::vector<std::string> args = {QUORVIN_FIT_EXE,
                                     CuesClip().string(),
                                     "-o",
                                     Output(row.ext).string(),
                                     "--max",
                                     "60kB",
                                     "--start",
                                     "1",
                                     "--end",
                                     "2.5"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    const Exit exit = testing::Run(args, {{"TMPDIR", work_->Path().string()}});
    ASSERT_EQ(exit.code, 0) << exit.err;
    EXPECT_LE(fs::file_size(Output(row.ext)), 60'000U);
    EXPECT_EQ(Described(Output(row.ext)), row.expected);

    const nlohmann::json streams =
        Probed(Output(row.ext), {"-show_entries", "stream=codec_type,start_time"});
    for (const nlohmann::json& s : streams["streams"]) {
        if (s["codec_type"] == "video") {
            EXPECT_NEAR(SecondsOf(s, "start_time"), 0.0, 0.02) << s.dump();
        }
    }
    // mp4 fills the gaps between cues with empty ones of 2 B.
    const nlohmann::json packets =
        Probed(Output(row.ext),
               {"-select_streams", "s:0", "-show_entries", "packet=pts_time,duration_time,size"});
    std::vector<std::pair<double, double>> cues;
    for (const nlohmann::json& p : packets["packets"]) {
        if (std::stoi(p["size"].get<std::string>()) > 2) {
            cues.emplace_back(SecondsOf(p, "pts_time"), SecondsOf(p, "duration_time"));
        }
    }
    ASSERT_EQ(cues.size(), 1U) << packets.dump();
    EXPECT_NEAR(cues[0].first, 0.8, 0.02);
    EXPECT_NEAR(cues[0].second, 0.4, 0.02);

    const nlohmann::json chapters = Probed(Output(row.ext), {"-show_chapters"});
    for (const nlohmann::json& c : chapters["chapters"]) {
        EXPECT_LE(SecondsOf(c, "end_time"), 1.5 + 0.04 + 1e-3) << c.dump(); // within a frame
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CutCues,
    ::testing::Values(StreamsRow{"Mkv",
                                 "mkv",
                                 "matroska",
                                 {"--speed", "veryfast"},
                                 "h264; aac; subrip; chapter Opening; chapter Middle",
                                 {},
                                 {}},
                      StreamsRow{
                          "Mp4",
                          "mp4",
                          "mp4",
                          {"--speed", "veryfast"},
                          "h264; aac +default; mov_text +default; chapter Opening; chapter Middle",
                          {},
                          {}},
                      StreamsRow{"Webm",
                                 "webm",
                                 "webm",
                                 {"--video-codec", "vp9", "--speed", "8"},
                                 "vp9; opus; webvtt; chapter Opening; chapter Middle",
                                 {},
                                 {}}),
    quorvin::testing::RowName{});

struct LateRow {
    const char* name;
    friend void PrintTo(const LateRow& row, std::ostream* os) { *os << row.name; }
    const char* input; // the clip's extension
    const char* ext;
    std::vector<std::string> args;
    double delay_s; // how long after the picture the audio begins
};

// A clip of 3 s whose audio begins 0.5 s after its picture, in Matroska and in MPEG-TS.
class LateAudio : public Streams, public ::testing::WithParamInterface<LateRow> {
public:
    static void SetUpTestSuite() {
        Streams::SetUpTestSuite();
        const std::string ffmpeg = FindFfmpeg().string();
        const Exit made = testing::Run({ffmpeg,
                                        "-nostdin",
                                        "-loglevel",
                                        "error",
                                        "-y",
                                        "-f",
                                        "lavfi",
                                        "-i",
                                        testing::PatternSource(3),
                                        "-itsoffset",
                                        "0.5",
                                        "-f",
                                        "lavfi",
                                        "-i",
                                        "sine=frequency=440:sample_rate=48000:duration=2.5",
                                        "-c:v",
                                        "ffv1",
                                        "-c:a",
                                        "flac",
                                        LateClip("mkv").string()});
        const Exit ts = testing::Run({ffmpeg, "-nostdin", "-loglevel", "error", "-y", "-i",
                                      LateClip("mkv").string(), "-c:v", "libx264", "-c:a", "aac",
                                      LateClip("ts").string()});
        if (made.code != 0 || ts.code != 0) {
            throw std::runtime_error("cannot make the clip whose audio begins late: " + made.err +
                                     ts.err);
        }
    }
    static fs::path LateClip(const std::string& ext) { return dir_->Path() / ("late." + ext); }
};

// The audio begins as far after the picture as it did in INPUT, less what a cut takes off:
// the audio made first is a file of its own, and without its delay it was moved to the
// picture's start, out of step by the whole delay.
TEST_P(LateAudio, StaysInStepWithThePicture) {
    const LateRow& row = GetParam();
    std::vector<std::string> args = {QUORVIN_FIT_EXE,
                                     LateClip(row.input).string(),
                                     "-o",
                                     Output(row.ext).string(),
                                     "--max",
                                     "100kB",
                                     "--speed",
                                     "veryfast"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    const Exit exit = testing::Run(args, {{"TMPDIR", work_->Path().string()}});
    ASSERT_EQ(exit.code, 0) << exit.err;
    const nlohmann::json probed =
        Probed(Output(row.ext), {"-show_entries", "stream=codec_type,start_time"});
    double video = NAN;
    double audio = NAN;
    for (const nlohmann::json& s : probed["streams"]) {
        (s["codec_type"] == "video" ? video : audio) = SecondsOf(s, "start_time");
    }
    // Within AAC's priming, under a frame.
    EXPECT_NEAR(audio - video, row.delay_s, 0.03) << probed.dump();
}

INSTANTIATE_TEST_SUITE_P(
    Rows, LateAudio,
    ::testing::Values(LateRow{"Whole", "mkv", "mp4", {}, 0.5},
                      LateRow{"CutBeforeTheAudio", "mkv", "mkv", {"--start", "0.2"}, 0.3},
                      LateRow{"CutAfterTheAudioBegins", "mkv", "mp4", {"--start", "1"}, 0.0},
                      // The picture cut by the filter, the audio by the seek.
                      LateRow{"MpegTsCut", "ts", "mp4", {"--start", "0.2", "--end", "2"}, 0.3}),
    quorvin::testing::RowName{});

} // namespace
} // namespace quorvin::fit
