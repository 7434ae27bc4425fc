// SPDX-License-Identifier: MIT
#include <quorvin/fit/media.h>
#include <quorvin/testing/rows.h>

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace quorvin::fit {
namespace {

// The planner knows more containers and codecs than fit writes: the lookups keyed by its types
// must take only fit's own, and name each one so that it reads back.
struct NameRow {
    const char* name;
    friend void PrintTo(const NameRow& row, std::ostream* os) { *os << row.name; }
    const char* text;
    std::optional<Container> container; // ContainerOf("out." + text)
    std::optional<AudioChoice> audio;   // AudioCodecNamed(text)
};

class MediaNames : public ::testing::TestWithParam<NameRow> {};

TEST_P(MediaNames, TakeWhatFitWrites) {
    const NameRow& row = GetParam();
    EXPECT_EQ(ContainerOf(std::string("out.") + row.text), row.container);
    EXPECT_EQ(AudioCodecNamed(row.text), row.audio);
    if (row.container) {
        EXPECT_EQ(ContainerOf("x." + ContainerName(*row.container)), row.container);
    }
    if (row.audio) {
        EXPECT_EQ(AudioCodecName(*row.audio), row.text);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, MediaNames,
                         ::testing::Values(NameRow{"Mp4", "mp4", Container::Mp4, {}},
                                           NameRow{"M4vIsMp4InAnyCase", "M4V", Container::Mp4, {}},
                                           NameRow{"Webm", "webm", Container::Webm, {}},
                                           NameRow{"AviIsPlannedNotWritten", "avi", {}, {}},
                                           NameRow{"NoneIsNoExtension", "none", {}, {}},
                                           NameRow{"Aac", "aac", {}, AudioCodec::Aac},
                                           NameRow{"Opus", "opus", {}, AudioCodec::Opus},
                                           NameRow{"Copy", "copy", {}, kCopyAudio},
                                           NameRow{"Mp3IsPlannedNotEncoded", "mp3", {}, {}},
                                           NameRow{"AutoIsNoOption", "auto", {}, {}}),
                         testing::RowName{});

// The framing the planner pays for, from ffmpeg's name of a stream it copies or measures.
struct CodecRow {
    const char* name;
    friend void PrintTo(const CodecRow& row, std::ostream* os) { *os << row.name; }
    const char* codec;
    AudioCodec planned;
};

class PlannedCodec : public ::testing::TestWithParam<CodecRow> {};

TEST_P(PlannedCodec, FollowsTheStream) {
    EXPECT_EQ(PlannedCodecOf(GetParam().codec), GetParam().planned);
}

INSTANTIATE_TEST_SUITE_P(Rows, PlannedCodec,
                         ::testing::Values(CodecRow{"Flac", "flac", AudioCodec::Flac},
                                           CodecRow{"Eac3", "eac3", AudioCodec::Eac3},
                                           CodecRow{"PcmOfAnyLayout", "pcm_s24le", AudioCodec::Pcm},
                                           CodecRow{"VorbisFramedAsAac", "vorbis",
                                                    AudioCodec::Aac}),
                         testing::RowName{});

} // namespace
} // namespace quorvin::fit
