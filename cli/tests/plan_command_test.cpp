// SPDX-License-Identifier: MIT
#include "run_calc.h"

#include <quorvin/testing/rows.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using quorvin::cli::testing::Coprocess;
using quorvin::cli::testing::Outcome;
using quorvin::cli::testing::RunCalc;

struct PlanRow {
    const char* name;
    std::string args;
    int status;
    std::string out;
    std::string err;
    friend void PrintTo(const PlanRow& row, std::ostream* os) { *os << row.name; }
};

class PlanCommand : public ::testing::TestWithParam<PlanRow> {};

TEST_P(PlanCommand, PrintsThePlan) {
    const PlanRow& row = GetParam();
    const Outcome outcome = RunCalc("plan " + row.args);
    EXPECT_EQ(outcome.status, row.status) << outcome.err;
    EXPECT_EQ(outcome.out, row.out);
    EXPECT_EQ(outcome.err, row.err);
}

const std::string kTryHelp = "Try 'quorvin-calc plan --help'.\n";

// Without a container, so that every figure can be checked by hand.
INSTANTIATE_TEST_SUITE_P(
    Table, PlanCommand,
    ::testing::Values(
        PlanRow{"Working", "--target 200MiB --duration 600 --audio-track 128 --container none", 0,
                "target      209715200 B (200MiB)\n"
                "duration    600 s\n"
                "margin      0 B\n"
                "audio       9600000 B in 1 track\n"
                "extra       0 B\n"
                "overhead    0 B (none, 15000 video frames at 25 fps, 28125 audio frames)\n"
                "video       200115200 B\n"
                "video rate  2668202 bit/s = 2668 kbit/s\n",
                ""},
        PlanRow{"Json", "--json --target=118.5MB --duration 17:30 --container none", 0,
                "{\"solve\":\"video\",\"container\":\"none\",\"frame_rate\":\"25\","
                "\"audio_tracks\":0,\"fits\":true,\"target\":\"118.5MB\","
                "\"target_bytes\":118500000,\"duration_s\":1050.0,\"margin_bytes\":0,"
                "\"audio_bytes\":0,\"extra_bytes\":0,\"overhead_bytes\":0,"
                "\"video_bytes\":118500000,\"video_bps\":902857,\"video_kbps\":902,"
                "\"video_frames\":26250,\"audio_frames\":0}\n",
                ""},
        PlanRow{"KbpsOnly",
                "--kbps --target 10MB --duration 1:00 --margin 1 --extra-bytes 100kB "
                "--audio-bytes 0.5MB:opus --container none",
                0, "1240\n", ""},
        PlanRow{"Frames", "--kbps --target 1GB --frames 46500 --fps 23.976 --container none", 0,
                "4124\n", ""},
        PlanRow{"SolveSize",
                "--solve size --video-kbps 2M --duration 600 --audio-track 128 --container none", 0,
                "duration    600 s\n"
                "video       150000000 B at 2000000 bit/s\n"
                "audio       9600000 B in 1 track\n"
                "extra       0 B\n"
                "overhead    0 B (none)\n"
                "size        159600000 B\n",
                ""},
        PlanRow{"SolveSizeJson",
                "--solve size --json --video-bytes 150000000 --duration 600 --container none", 0,
                "{\"solve\":\"size\",\"container\":\"none\",\"frame_rate\":\"25\","
                "\"audio_tracks\":0,\"duration_s\":600.0,\"video_bytes\":150000000,"
                "\"audio_bytes\":0,\"extra_bytes\":0,\"overhead_bytes\":0,"
                "\"size_bytes\":150000000}\n",
                ""},
        PlanRow{"SolveDuration",
                "--solve duration --video-kbps 1872 --audio-track 128 --target 700MiB "
                "--container none",
                0,
                "target      734003200 B (700MiB)\n"
                "margin      0 B\n"
                "video rate  1872000 bit/s\n"
                "audio       46976192 B in 1 track\n"
                "extra       0 B\n"
                "overhead    0 B (none)\n"
                "size        734003000 B\n"
                "duration    0:48:56.012 (2936.012 s)\n",
                ""},
        PlanRow{"NoRoom", "--target 1MB --duration 1:00:00 --audio-track 320 --container none", 1,
                "",
                "quorvin-calc plan: no room for video: the audio (144000000 B), extra data (0 B) "
                "and container overhead (0 B) take 144000000 of the 1000000 bytes available\n"},
        PlanRow{"NoRoomKbps",
                "--kbps --target 1MB --duration 1:00:00 --audio-track 320 --container none", 1, "",
                "quorvin-calc plan: no room for video: the audio (144000000 B), extra data (0 B) "
                "and container overhead (0 B) take 144000000 of the 1000000 bytes available\n"},
        PlanRow{"BareTarget", "--target 700 --duration 600", 2, "",
                "quorvin-calc plan: --target: '700' has no unit: give one of B, kB, KiB, MB, MiB, "
                "GB, GiB, TB or TiB (for example 700MiB)\n" +
                    kTryHelp},
        PlanRow{"MissingDuration", "--target 700MiB", 2, "",
                "quorvin-calc plan: the running time is missing: give --duration TIME\n" +
                    kTryHelp},
        PlanRow{"DurationAndFrames", "--target 700MiB --duration 60 --frames 1500 --fps 25", 2, "",
                "quorvin-calc plan: --duration and --frames exclude each other\n" + kTryHelp},
        PlanRow{"FramesWithoutRate", "--target 700MiB --frames 1500", 2, "",
                "quorvin-calc plan: --frames needs the frame rate: give --fps\n" + kTryHelp},
        PlanRow{"BatchWithTarget", "--batch --target 700MiB", 2, "",
                "quorvin-calc plan: --batch reads each plan from standard input and takes only "
                "--json, --margin and --extra-bytes\n" +
                    kTryHelp},
        PlanRow{"KbpsWithSolveSize", "--kbps --solve size --video-kbps 1000 --duration 60", 2, "",
                "quorvin-calc plan: --kbps goes with --solve video\n" + kTryHelp},
        PlanRow{"SolveDurationWithDuration",
                "--solve duration --video-kbps 1000 --target 1GB --duration 60", 2, "",
                "quorvin-calc plan: the running time is what --solve duration finds: leave out "
                "--duration and --frames\n" +
                    kTryHelp},
        PlanRow{"UnknownOption", "--target 1GB --duration 60 --crf 20", 2, "",
                "quorvin-calc plan: unknown option '--crf'\n" + kTryHelp},
        PlanRow{"FlagWithAValue", "--target 1GB --duration 60 --json=yes", 2, "",
                "quorvin-calc plan: option --json takes no value\n" + kTryHelp},
        PlanRow{"OperandAfterDoubleDash", "--target 1GB --duration 60 -- --json", 2, "",
                "quorvin-calc plan: unexpected argument '--json'\n" + kTryHelp},
        PlanRow{"BadAudioCodec", "--target 1GB --duration 60 --audio-track 128:vorbis", 2, "",
                "quorvin-calc plan: --audio-track: 'vorbis' is not an audio codec: give aac, "
                "opus, mp3, ac3, eac3, flac or pcm\n" +
                    kTryHelp}),
    quorvin::testing::RowName{});

TEST(PlanCommand, HelpNamesEveryOptionWithAnExample) {
    const Outcome help = RunCalc("plan --help");
    EXPECT_EQ(help.status, 0);
    for (const char* option :
         {"--target", "--duration", "--frames", "--fps", "--audio-track", "--audio-bytes",
          "--extra-bytes", "--container", "--margin", "--solve", "--video-kbps", "--video-bytes",
          "--json", "--kbps", "--batch", "--list-presets", "--help", "Example:"}) {
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    }
}

TEST(PlanCommand, ListsThePresetsWithTheirBytes) {
    const Outcome presets = RunCalc("plan --list-presets");
    EXPECT_EQ(presets.status, 0);
    EXPECT_NE(presets.out.find("dvd-5               4700372992 B"), std::string::npos)
        << presets.out;
    EXPECT_NE(presets.out.find("bd-25              25025314816 B"), std::string::npos);
}

TEST(PlanCommand, ContainerOverheadIsCounted) {
    const Outcome plain = RunCalc("plan --kbps --target 10MB --duration 60 --container none");
    const Outcome mp4 = RunCalc("plan --kbps --target 10MB --duration 60");
    EXPECT_EQ(plain.out, "1333\n");
    ASSERT_EQ(mp4.status, 0);
    EXPECT_LT(std::stoi(mp4.out), 1333);
}

struct PlanBatchRow {
    const char* name;
    std::string options;
    std::string input;
    int status;
    std::string out;
    friend void PrintTo(const PlanBatchRow& row, std::ostream* os) { *os << row.name; }
};

class PlanBatch : public ::testing::TestWithParam<PlanBatchRow> {};

TEST_P(PlanBatch, OneLineOutForEachLineIn) {
    const PlanBatchRow& row = GetParam();
    const Outcome outcome = RunCalc("plan --batch " + row.options, row.input);
    EXPECT_EQ(outcome.status, row.status);
    EXPECT_EQ(outcome.out, row.out);
    EXPECT_EQ(outcome.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Table, PlanBatch,
    ::testing::Values(
        PlanBatchRow{"Good", "", "200MiB\t600\t128\tnone\t25\n118.5MB\t17:30\t-\tnone\t23.976\r\n",
                     0, "2668\t2668202\t200115200\t0\n902\t902857\t118500000\t0\n"},
        PlanBatchRow{"SeveralTracksAndMargin", "--margin 1",
                     "10MB\t60\t96:opus,128:aac:44100\tnone\t25", 0, "1096\t1096000\t8220000\t0\n"},
        PlanBatchRow{"GoesOnAfterErrors", "",
                     "700\t600\t128\tnone\t25\n\n1MB\t3600\t320\tnone\t25\n10MB\t60\t-\tnone\t25\n",
                     1,
                     "error\t'700' has no unit: give one of B, kB, KiB, MB, MiB, GB, GiB, TB or "
                     "TiB (for example 700MiB)\n"
                     "error\texpected 5 tab-separated fields TARGET DURATION AUDIO CONTAINER FPS, "
                     "found 1\n"
                     "error\tno room for video: the audio (144000000 B), extra data (0 B) and "
                     "container overhead (0 B) take 144000000 of the 1000000 bytes available\n"
                     "1333\t1333333\t10000000\t0\n"},
        PlanBatchRow{"Json", "--json", "10MB\t60\t-\tnone\t25\nx\n", 1,
                     "{\"target_bytes\":10000000,\"duration_s\":60.0,\"margin_bytes\":0,"
                     "\"audio_bytes\":0,\"extra_bytes\":0,\"overhead_bytes\":0,"
                     "\"video_bytes\":10000000,\"video_bps\":1333333,\"video_kbps\":1333}\n"
                     "{\"error\":\"expected 5 tab-separated fields TARGET DURATION AUDIO "
                     "CONTAINER FPS, found 1\"}\n"},
        // A byte that is not UTF-8 once ended the run with an uncaught exception and lost the
        // answers before it.
        PlanBatchRow{"JsonFieldNotUtf8", "--json",
                     "10MB\t60\t-\tnone\t25\n10MB\t60\t-\tmk\xffv\t25\n", 1,
                     "{\"target_bytes\":10000000,\"duration_s\":60.0,\"margin_bytes\":0,"
                     "\"audio_bytes\":0,\"extra_bytes\":0,\"overhead_bytes\":0,"
                     "\"video_bytes\":10000000,\"video_bps\":1333333,\"video_kbps\":1333}\n"
                     "{\"error\":\"'mk\xEF\xBF\xBDv' is not a container: give mp4, mkv, webm, avi, "
                     "ts or none (streams alone)\"}\n"},
        // A NUL once cut the message where it stood.
        PlanBatchRow{"JsonFieldWithNul", "--json", std::string("10MB\t60\t-\tmk\0v\t25\n", 18), 1,
                     "{\"error\":\"'mk\\\\0v' is not a container: give mp4, mkv, webm, avi, ts or "
                     "none (streams alone)\"}\n"}),
    quorvin::testing::RowName{});

TEST(PlanBatch, AnswersEachLineAtOnce) {
    Coprocess calc({"plan", "--batch"});
    ASSERT_TRUE(calc.Started());
    ASSERT_TRUE(calc.Send("200MiB\t600\t128\tnone\t25\n"));
    EXPECT_EQ(calc.ReadLine(), "2668\t2668202\t200115200\t0\n");
    ASSERT_TRUE(calc.Send("10MB\t60\t-\tnone\t25\n"));
    EXPECT_EQ(calc.ReadLine(), "1333\t1333333\t10000000\t0\n");
    calc.CloseInput();
    EXPECT_EQ(calc.ReadLine(), "");
}

} // namespace
