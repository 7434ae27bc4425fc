// SPDX-License-Identifier: MIT
#include "run_support.h"

#include <quorvin/fit/error.h>
#include <quorvin/fit/probe.h>
#include <quorvin/fit/process.h>
#include <quorvin/testing/rows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <ostream>

namespace quorvin::fit {
namespace {

namespace fs = std::filesystem;

TEST(Probe, ReadsDurationRateAndStreams) {
    const testing::Scratch dir("probe");
    const fs::path clip = dir.Path() / "clip.mkv";
    testing::MakeClip(FindFfmpeg(), clip, testing::PatternSource(2), testing::SineSource(2), 2);

    const MediaInfo info = MeasurePackets(clip);
    EXPECT_EQ(info.format, "matroska,webm");
    EXPECT_EQ(info.duration_us, 2'000'000);
    EXPECT_EQ(info.fps_num, 25);
    EXPECT_EQ(info.fps_den, 1);
    ASSERT_EQ(info.streams.size(), 2U);
    EXPECT_EQ(info.streams[0].kind, StreamKind::Video);
    EXPECT_EQ(info.streams[0].codec, "ffv1");
    EXPECT_EQ(info.streams[0].width, 320);
    EXPECT_EQ(info.streams[0].height, 240);
    EXPECT_EQ(info.streams[1].kind, StreamKind::Audio);
    EXPECT_EQ(info.streams[1].codec, "flac");
    EXPECT_EQ(info.streams[1].sample_rate, 48000);
    EXPECT_EQ(info.streams[1].channels, 1);
    const std::uint64_t payload = info.streams[0].packet_bytes + info.streams[1].packet_bytes;
    EXPECT_GT(info.streams[1].packet_bytes, 0U);
    EXPECT_LT(payload, info.file_bytes);
    EXPECT_GT(payload, info.file_bytes * 95 / 100) << "the container is most of the file?";
    EXPECT_NO_THROW(CheckFittable(info, clip));
}

TEST(Probe, RefusesWhatIsNoMedia) {
    const testing::Scratch dir("probe");
    const fs::path text = dir.Path() / "notes.mkv";
    std::ofstream(text) << "not a film\n";
    EXPECT_THROW(Probe(text), FitError);
    EXPECT_THROW(Probe(dir.Path() / "missing.mkv"), FitError);
}

struct FittableRow {
    const char* name;
    friend void PrintTo(const FittableRow& row, std::ostream* os) { *os << row.name; }
    MediaInfo info;
    std::string message; // empty: fittable
};

class Fittable : public ::testing::TestWithParam<FittableRow> {};

TEST_P(Fittable, NeedsVideoAndDuration) {
    const FittableRow& row = GetParam();
    if (row.message.empty()) {
        EXPECT_NO_THROW(CheckFittable(row.info, "in.mkv"));
        return;
    }
    EXPECT_THAT([&] { CheckFittable(row.info, "in.mkv"); },
                ::testing::ThrowsMessage<FitError>(::testing::StrEq(row.message)));
}

MediaInfo With(double seconds, std::vector<StreamKind> kinds) {
    MediaInfo info;
    info.duration_s = seconds;
    info.duration_us = static_cast<std::int64_t>(seconds * 1e6);
    for (StreamKind kind : kinds) {
        StreamInfo stream;
        stream.kind = kind;
        stream.index = static_cast<int>(info.streams.size());
        if (kind == StreamKind::Video && info.video_index < 0) {
            info.video_index = stream.index;
        }
        info.streams.push_back(stream);
    }
    return info;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Fittable,
    ::testing::Values(
        FittableRow{"VideoAndAudio", With(60, {StreamKind::Video, StreamKind::Audio}), ""},
        FittableRow{"AudioOnly", With(60, {StreamKind::Audio}), "in.mkv has no video stream"},
        FittableRow{"NoDuration", With(0, {StreamKind::Video}),
                    "in.mkv has no known duration, so no bitrate can be planned"}),
    quorvin::testing::RowName{});

} // namespace
} // namespace quorvin::fit
