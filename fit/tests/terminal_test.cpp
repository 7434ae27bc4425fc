// SPDX-License-Identifier: MIT
#include <quorvin/fit/terminal.h>
#include <quorvin/testing/rows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <ostream>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

namespace quorvin::fit {
namespace {

// What a terminal shows of a stream written to it: each redraw after a carriage return, each
// line after a newline, less the erase-to-end escapes.
std::vector<std::string> Shown(std::string text) {
    for (std::size_t at; (at = text.find("\033[K")) != std::string::npos;) {
        text.erase(at, 3);
    }
    std::vector<std::string> pieces;
    std::string piece;
    for (const char c : text) {
        if (c == '\r' || c == '\n') {
            if (!piece.empty()) {
                pieces.push_back(piece);
            }
            piece.clear();
        } else {
            piece += c;
        }
    }
    if (!piece.empty()) {
        pieces.push_back(piece);
    }
    return pieces;
}

FitPlan APlan() {
    FitPlan plan;
    plan.duration_s = 60;
    plan.width = 1280;
    plan.height = 720;
    plan.fps_num = 25;
    plan.fps_den = 1;
    plan.window_low = 9'700'000;
    plan.window_high = 10'000'000;
    plan.audio = AudioCodec::Aac;
    plan.audio_kbps = 128;
    plan.audio_bytes = 960'000;
    plan.video_bps = 1'150'000;
    plan.streams = {
        {.index = 0,
         .kind = StreamKind::Video,
         .codec = "h264",
         .fate = StreamFate::Converted,
         .why = StreamWhy::TheFilm,
         .encoder = "libx264"},
        {.index = 1,
         .kind = StreamKind::Audio,
         .codec = "flac",
         .fate = StreamFate::Converted,
         .why = StreamWhy::AudioTrack,
         .encoder = "aac"},
        {.index = 2, .kind = StreamKind::Subtitle, .codec = "subrip"},
    };
    return plan;
}

// A job as the observer sees it: the plan, pass 1 and two attempts of pass 2, each encode in
// tenths.
std::string Render(TerminalLook look) {
    std::FILE* err = std::tmpfile();
    TerminalRenderer view(err, look);
    view.OnStage({.phase = Phase::Probe});
    view.OnPlan(APlan());
    const auto encode = [&](Stage stage, double seconds) {
        view.OnStage(stage);
        for (int tenth = 1; tenth <= 10; ++tenth) {
            const double done = tenth / 10.0;
            view.OnProgress({.stage = stage,
                             .fraction = done,
                             .speed = 2.5,
                             .seconds_left = seconds * (1 - done),
                             .job_seconds_left = seconds * (1 - done) + 95,
                             .elapsed_s = seconds * done});
        }
    };
    encode({.phase = Phase::Pass1}, 80);
    for (int n = 1; n <= 2; ++n) {
        encode({.phase = Phase::Pass2, .attempt = n, .max_attempts = 3}, 95);
        view.OnAttempt({.bitrate_bps = 1'150'000,
                        .size_bytes = 9'990'000,
                        .number = n,
                        .max_attempts = 3,
                        .cap_bytes = 10'000'000});
    }
    view.Close();
    std::string text(static_cast<std::size_t>(std::ftell(err)), '\0');
    std::rewind(err);
    text.resize(std::fread(text.data(), 1, text.size(), err));
    std::fclose(err);
    return text;
}

struct LookRow {
    const char* name;
    friend void PrintTo(const LookRow& row, std::ostream* os) { *os << row.name; }
    TerminalLook look;
};

class Renderer : public ::testing::TestWithParam<LookRow> {};

// Whatever the width, a redrawn bar never reaches the last column (where a terminal wraps it),
// and the lines a user needs are there.
TEST_P(Renderer, FitsTheWidthAndTellsEachStep) {
    const LookRow& row = GetParam();
    const std::string text = Render(row.look);
    EXPECT_THAT(text, ::testing::HasSubstr("plan: video #0 h264 1280x720 25 fps -> 1150 kbit/s"));
    EXPECT_THAT(text, ::testing::HasSubstr("dropped subtitle #2 subrip"));
    EXPECT_THAT(text, ::testing::HasSubstr("attempt 2 of 3: 1150 kbit/s -> 9,990,000 B (99.9 % of "
                                           "the cap)\n"));
    std::size_t bars = 0;
    for (const std::string& shown : Shown(text)) {
        if (shown.starts_with("pass ")) {
            ++bars;
            EXPECT_LT(shown.size(), static_cast<std::size_t>(row.look.width)) << shown;
            EXPECT_THAT(shown, ::testing::MatchesRegex(".* [0-9]+%.*")) << "the share done";
        }
    }
    EXPECT_EQ(bars, 30U) << "a bar per progress report";
    EXPECT_THAT(text, ::testing::HasSubstr(row.look.width >= 50 ? "\rpass 2 (attempt 2 of 3) ["
                                                                : "\rpass 2 "));
}

INSTANTIATE_TEST_SUITE_P(Rows, Renderer,
                         ::testing::Values(LookRow{"Narrow", {true, 50}},
                                           LookRow{"Wide", {true, 200}},
                                           LookRow{"Tiny", {true, 20}}),
                         quorvin::testing::RowName{});

// A wide terminal shows the whole job's time left; a narrow one drops that first.
TEST(Renderer, WideShowsTheJobsTimeLeft) {
    const ProgressReport half{.stage = {.phase = Phase::Pass1},
                              .fraction = 0.5,
                              .speed = 2.5,
                              .seconds_left = 40,
                              .job_seconds_left = 135};
    EXPECT_EQ(BarLine("pass 1", half, 60),
              "pass 1 [##########..........]  50% 2.5x left 0:40, all 2:15");
    EXPECT_EQ(BarLine("pass 1", half, 40), "pass 1 [#####.....]  50% 2.5x left 0:40");
    EXPECT_EQ(BarLine("pass 1", half, 20), "pass 1 50%");
    EXPECT_EQ(BarLine("pass 2 (attempt 2 of 3)", half, 20), "pass 2 50%");
}

// Without a bar (no terminal, or TERM=dumb): plain lines a log keeps, no carriage return, no
// escape, and a line per quarter so a long pass is not silent.
TEST(Renderer, PlainLinesForALog) {
    const std::string text = Render({false, 80});
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(text.find('\033'), std::string::npos);
    EXPECT_THAT(text, ::testing::HasSubstr("\npass 1\npass 1:  30% 2.5x left 0:56, all 2:31\n"));
    EXPECT_THAT(text, ::testing::HasSubstr("\npass 2 (attempt 1 of 3)\n"));
    std::size_t quarters = 0;
    for (std::size_t at = 0; (at = text.find("% 2.5x", at)) != std::string::npos; ++at) {
        ++quarters;
    }
    EXPECT_EQ(quarters, 9U) << "three quarter lines per encode\n" << text;
}

struct TtyRow {
    const char* name;
    friend void PrintTo(const TtyRow& row, std::ostream* os) { *os << row.name; }
    bool terminal;
    unsigned short columns;
    std::optional<const char*> term;
    TerminalLook look;
};

class Look : public ::testing::TestWithParam<TtyRow> {};

// On a real pseudo-terminal of the given width, and on a pipe.
TEST_P(Look, FollowsTheTerminal) {
    const TtyRow& row = GetParam();
    const char* old_term = std::getenv("TERM");
    const std::optional<std::string> saved =
        old_term ? std::optional<std::string>(old_term) : std::nullopt;
    if (row.term) {
        ::setenv("TERM", *row.term, 1);
    } else {
        ::unsetenv("TERM");
    }
    ::unsetenv("COLUMNS");
    int fd = -1;
    int other = -1;
    if (row.terminal) {
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(::grantpt(master), 0);
        ASSERT_EQ(::unlockpt(master), 0);
        fd = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
        ASSERT_GE(fd, 0);
        winsize size{};
        size.ws_col = row.columns;
        size.ws_row = 24;
        ASSERT_EQ(::ioctl(fd, TIOCSWINSZ, &size), 0);
        other = master;
    } else {
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        fd = ends[1];
        other = ends[0];
    }
    const TerminalLook look = LookOf(fd);
    ::close(fd);
    ::close(other);
    if (saved) {
        ::setenv("TERM", saved->c_str(), 1);
    } else {
        ::unsetenv("TERM");
    }
    EXPECT_EQ(look.bar, row.look.bar);
    EXPECT_EQ(look.width, row.look.width);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Look,
    ::testing::Values(TtyRow{"Columns50", true, 50, "xterm", {true, 50}},
                      TtyRow{"Columns200", true, 200, "xterm", {true, 200}},
                      TtyRow{"DumbTerminal", true, 120, "dumb", {false, 120}},
                      TtyRow{"NoTermVariable", true, 80, std::nullopt, {true, 80}},
                      TtyRow{"Pipe", false, 0, "xterm", {false, 80}}),
    quorvin::testing::RowName{});

} // namespace
} // namespace quorvin::fit
