// SPDX-License-Identifier: MIT
#include "run_support.h"

#include <quorvin/fit/media.h>
#include <quorvin/fit/probe.h>
#include <quorvin/fit/process.h>
#include <quorvin/testing/rows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace quorvin::fit {

// The rows are the table's own, named by their container.
static std::string RowNameOf(const ContainerFacts& facts) {
    return ContainerName(facts.container);
}

namespace {

namespace fs = std::filesystem;

// The subtitle column of the container table, held to ffmpeg's muxers: a text subtitle written
// as the table says lands in the file as that codec, and where the table converts it, the muxer
// refuses it as it came.
class TextSubtitles : public ::testing::TestWithParam<ContainerFacts> {};

TEST_P(TextSubtitles, BecomeWhatTheTableSays) {
    const ContainerFacts& facts = GetParam();
    const testing::Scratch dir("subtitles");
    const fs::path subs = dir.Path() / "subs.srt";
    std::ofstream(subs) << "1\n00:00:00,000 --> 00:00:00,800\nHello\n\n";
    const auto mux = [&](const std::string& codec, const fs::path& out) {
        return testing::Run({FindFfmpeg().string(),
                             "-nostdin",
                             "-loglevel",
                             "error",
                             "-f",
                             "lavfi",
                             "-i",
                             "color=s=64x64:r=5:d=1",
                             "-i",
                             subs.string(),
                             "-map",
                             "0:v",
                             "-map",
                             "1:s",
                             "-c:v",
                             std::string(FactsOf(facts.video.front()).encoder),
                             "-c:s",
                             codec,
                             "-f",
                             std::string(facts.muxer),
                             out.string()});
    };

    const fs::path out = dir.Path() / ("out" + std::string(facts.extensions.front()));
    const std::string written =
        facts.text_subtitles.empty() ? "copy" : std::string(facts.text_subtitles);
    const testing::Exit made = mux(written, out);
    ASSERT_EQ(made.code, 0) << made.err;
    const MediaInfo info = Probe(out);
    ASSERT_EQ(info.streams.size(), 2U);
    EXPECT_EQ(info.streams[1].kind, StreamKind::Subtitle);
    EXPECT_EQ(info.streams[1].codec,
              facts.text_subtitles.empty() ? "subrip" : facts.text_subtitles);

    if (!facts.text_subtitles.empty()) {
        EXPECT_NE(mux("copy", dir.Path() / ("copied" + std::string(facts.extensions.front()))).code,
                  0)
            << ContainerName(facts.container)
            << " takes subrip as it is: the table need not convert";
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, TextSubtitles,
                         ::testing::ValuesIn(Containers().begin(), Containers().end()),
                         quorvin::testing::RowName{});

} // namespace
} // namespace quorvin::fit
