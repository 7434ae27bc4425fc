// SPDX-License-Identifier: MIT
#pragma once

#include <quorvin/fit/options.h>
#include <quorvin/fit/probe.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvin::fit {

struct AttemptRecord {
    std::uint64_t bitrate_bps = 0;
    std::uint64_t size_bytes = 0;
    double seconds = 0; // wall time of this pass 2 with its mux
};

// What a run did, for the summary and the report.
struct FitOutcome {
    MediaInfo probe;
    std::uint64_t cap_bytes = 0;
    std::uint64_t window_low = 0;     // the cap less margin and tolerance
    std::uint64_t window_high = 0;    // the cap less margin
    int audio_kbps = 0;               // per track; 0 for copy or no audio
    std::uint64_t audio_bytes = 0;    // measured, all tracks
    std::uint64_t overhead_bytes = 0; // the container's, as planned
    std::uint64_t planned_video_bytes = 0;
    std::uint64_t first_bitrate_bps = 0;
    double audio_seconds = 0;
    double pass1_seconds = 0;
    std::vector<AttemptRecord> attempts;
    std::optional<std::size_t> chosen; // the attempt now at OUTPUT
    std::string failure;               // why no file was left, when chosen is empty
};

// Where progress goes: a bar per pass and a line per attempt on a terminal, nothing otherwise.
class Console {
public:
    Console(std::FILE* err, bool terminal) : err_(err), terminal_(terminal) {}
    void Bar(const std::string& text);
    void Line(const std::string& text);
    // Shown whether standard error is a terminal or not.
    void Warn(const std::string& text);

private:
    std::FILE* err_;
    bool terminal_;
    bool bar_open_ = false;
};

// Does the whole job: checks, probe, audio, pass 1, pass 2 until a file fits, the rename.
// Throws FitError for a failure before the encodes (and for ffmpeg failing), Interrupted when
// stopped; returns the outcome otherwise, with `chosen` set only when OUTPUT is under the cap.
FitOutcome Fit(const Options& options, Console& console);

// The report that --report writes.
std::string ReportJson(const Options& options, const FitOutcome& outcome);

// The program: exit code as quorvin-fit --help tells.
int Main(const std::vector<std::string_view>& args, std::FILE* out, std::FILE* err);

} // namespace quorvin::fit
