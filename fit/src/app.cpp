// SPDX-License-Identifier: MIT
#include <quorvin/fit/batch.h>
#include <quorvin/fit/error.h>
#include <quorvin/fit/files.h>
#include <quorvin/fit/fit.h>
#include <quorvin/fit/quality.h>
#include <quorvin/fit/terminal.h>
#include <quorvin/plan/presets.h>
#include <quorvin/version.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <utility>

namespace quorvin::fit {
namespace {

// The terminal's view, and the report written before OUTPUT is committed, so that a report
// that cannot be written leaves no OUTPUT.
class ProgramView : public TerminalRenderer {
public:
    ProgramView(std::FILE* err, const Options& options)
        : TerminalRenderer(err, LookOf(::fileno(err))), options_(options) {}
    void OnCommitting(const FitOutcome& outcome) override {
        if (options_.report) {
            WriteWhole(*options_.report, ReportJson(options_, outcome));
        }
    }

private:
    const Options& options_;
};

// A word as a POSIX shell reads it back: bare when it is safe, else in single quotes.
std::string ShellWord(const std::string& word) {
    const bool bare = !word.empty() &&
                      word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                             "0123456789_-+=/.,:@%") == std::string::npos;
    if (bare) {
        return word;
    }
    std::string quoted = "'";
    for (const char c : word) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// What the finished file holds besides its video, and what each took of the cap.
std::string KeptLine(const FitPlan& plan) {
    std::string line = "kept";
    for (const StreamPlan& s : plan.streams) {
        if (s.Written() && s.why != StreamWhy::TheFilm) {
            line += std::string(line == "kept" ? " " : ", ") + KindName(s.kind) + " #" +
                    std::to_string(s.index) + " " + (s.encoder.empty() ? s.codec : s.encoder) +
                    (s.language.empty() ? "" : " " + s.language) + " (" + Grouped(s.bytes) + " B)";
        }
    }
    if (plan.chapters > 0) {
        line += std::string(line == "kept" ? " " : ", ") + std::to_string(plan.chapters) +
                " chapters (" + Grouped(plan.chapter_bytes) + " B)";
    }
    if (plan.metadata_bytes > 0) {
        line += std::string(line == "kept" ? " " : ", ") + "metadata (" +
                Grouped(plan.metadata_bytes) + " B)";
    }
    return line == "kept" ? "kept the video alone" : line;
}

// --dry-run: the probe and the plan, and what would run; nothing is encoded.
int DryRun(const Options& options, std::FILE* out) {
    FitOutcome outcome;
    try {
        // As the run checks them, so that the dry run fails where the run would.
        CheckPaths(options.input, options.output, options.force);
        const MediaInfo whole = Probe(options.input);
        outcome.probe = CutOf(options, whole);
        outcome.plan = Plan(options, whole);
    } catch (const FitError& error) {
        // A failed plan has its report too, as a failed run has; failing to write that one must
        // not hide the failure.
        if (options.report) {
            outcome.failure = error.Fault();
            try {
                WriteWhole(*options.report, ReportJson(options, outcome));
            } catch (const FitError&) {
            }
        }
        throw;
    }
    const FitPlan& plan = outcome.plan;
    outcome.cap_bytes = plan.cap_bytes;
    outcome.window_low = plan.window_low;
    outcome.window_high = plan.window_high;
    outcome.audio_kbps = plan.audio_kbps;
    outcome.audio_bytes = plan.audio_bytes;
    outcome.overhead_bytes = plan.overhead_bytes;
    outcome.planned_video_bytes = plan.video_bytes;
    outcome.first_bitrate_bps = plan.video_bps;
    const auto commands = PlannedCommands(options, plan, outcome.probe);
    std::fprintf(out, "%s: %.3f s, cap %s B, aim %s-%s B\n", options.input.c_str(), plan.duration_s,
                 Grouped(plan.cap_bytes).c_str(), Grouped(plan.window_low).c_str(),
                 Grouped(plan.window_high).c_str());
    for (const StreamPlan& s : plan.streams) {
        std::string budget = Grouped(s.bytes) + " B";
        if (s.why == StreamWhy::TheFilm) {
            budget =
                Grouped(plan.video_bytes) + " B at " + std::to_string(plan.video_bps) + " bit/s";
        } else if (s.kind == StreamKind::Audio && s.Written()) {
            budget += plan.audio_kbps > 0 ? " at " + std::to_string(plan.audio_kbps) + " kbit/s"
                                          : std::string(" as it is");
        }
        std::string what = s.kind == StreamKind::Audio ? " (track " + std::to_string(s.number) + ")"
                                                       : std::string();
        for (const auto& [key, value] :
             {std::pair{"language", &s.language}, std::pair{"title", &s.title},
              std::pair{"disposition", &s.disposition}, std::pair{"name", &s.name}}) {
            if (!value->empty()) {
                what += std::string(" ") + key + "=" + ShellWord(*value);
            }
        }
        std::fprintf(out, "stream #%d %s %s%s: %s (%s)%s%s, %s\n", s.index, KindName(s.kind),
                     s.codec.c_str(), what.c_str(), StreamFateName(s.fate), StreamWhyName(s.why),
                     s.encoder.empty() ? "" : " -> ", s.encoder.c_str(), budget.c_str());
    }
    std::fprintf(out, "chapters: %d kept, %s B; metadata: %s B\n", plan.chapters,
                 Grouped(plan.chapter_bytes).c_str(), Grouped(plan.metadata_bytes).c_str());
    for (const std::string& warning : plan.warnings) {
        std::fprintf(out, "warning: %s\n", warning.c_str());
    }
    std::fprintf(out, "container: about %s B\n%s\n", Grouped(plan.overhead_bytes).c_str(),
                 PictureSentence(plan).c_str());
    for (const auto& command : commands) {
        std::string line;
        for (const std::string& word : command) {
            line += (line.empty() ? "" : " ") + ShellWord(word);
        }
        std::fprintf(out, "%s\n", line.c_str());
    }
    const std::string trims =
        AudioMayTrim(options, plan)
            ? " (a small miss is taken up first by the audio, made again within " +
                  std::to_string(kAudioTrimMostPct) + " % of its rate)"
            : "";
    std::fprintf(out,
                 "then pass 2 again at a corrected rate while the file misses, up to %d "
                 "encodes%s; nothing was encoded (--dry-run)\n",
                 options.attempts, trims.c_str());
    if (options.report) {
        WriteWhole(*options.report, ReportJson(options, outcome));
    }
    return std::fflush(out) == 0 && !std::ferror(out) ? 0 : kExitFailed;
}

} // namespace

int Main(const std::vector<std::string_view>& args, std::FILE* out, std::FILE* err) {
    const CancelToken never;
    return Main(args, out, err, never);
}

int Main(const std::vector<std::string_view>& args, std::FILE* out, std::FILE* err,
         const CancelToken& cancel) {
    Options options;
    try {
        options = ParseOptions(args);
        if (options.help) {
            std::fputs(HelpText().c_str(), out);
            return std::fflush(out) == 0 && !std::ferror(out) ? 0 : kExitFailed;
        }
        if (options.list_presets) {
            std::fputs(plan::PresetList().c_str(), out);
            return std::fflush(out) == 0 && !std::ferror(out) ? 0 : kExitFailed;
        }
        if (options.version) {
            std::fputs(quorvin::VersionNotice("quorvin-fit").c_str(), out);
            return std::fflush(out) == 0 && !std::ferror(out) ? 0 : kExitFailed;
        }
        if (options.many) {
            return RunMany(options, err, cancel);
        }
        // First, since the report tells of every failure after it.
        if (options.report) {
            CheckReportPath(*options.report, options.input, options.output);
        }
        if (options.dry_run) {
            return DryRun(options, out);
        }
        ProgramView view(err, options);
        const FitOutcome outcome = Fit(options, view, cancel);
        view.Close();
        if (outcome.failure) {
            // A failed run has its report too; failing to write that one must not hide the
            // failure.
            if (options.report) {
                try {
                    WriteWhole(*options.report, ReportJson(options, outcome));
                } catch (const FitError&) {
                }
            }
            const Failure& failure = *outcome.failure;
            if (failure.code == FailureCode::Cancelled) {
                std::fprintf(err, "quorvin-fit: stopped; nothing was written\n");
            } else {
                std::fprintf(err, "quorvin-fit: %s%s\n", Describe(failure).c_str(),
                             ExitCodeOf(failure) == kExitUsage ? "" : "; nothing was written");
            }
            return ExitCodeOf(failure);
        }
        const AttemptRecord& kept = outcome.attempts[*outcome.chosen];
        const double fill =
            100.0 * static_cast<double>(kept.size_bytes) / static_cast<double>(outcome.cap_bytes);
        std::fprintf(err, "quorvin-fit: %s\n", KeptLine(outcome.plan).c_str());
        std::string trimmed;
        if (kept.trim && kept.trim->kept) {
            trimmed = "; audio " + AudioTrimText(*kept.trim) + " to land in the window";
        }
        std::fprintf(err,
                     "quorvin-fit: %s: %llu B, %.1f %% of the %llu B cap (%zu encode%s of pass 2)"
                     "; %s%s\n",
                     options.output.c_str(), static_cast<unsigned long long>(kept.size_bytes), fill,
                     static_cast<unsigned long long>(outcome.cap_bytes), outcome.attempts.size(),
                     outcome.attempts.size() == 1 ? "" : "s", PictureText(kept.picture).c_str(),
                     trimmed.c_str());
        if (outcome.ssim) {
            std::fprintf(err, "quorvin-fit: SSIM %.4f (%.1f dB) against %s\n", *outcome.ssim,
                         SsimDecibels(*outcome.ssim), options.input.c_str());
        }
        if (outcome.stopped == StopReason::ContentFull) {
            std::fprintf(err,
                         "quorvin-fit: the content needs only %.0f %% of the cap: a higher rate "
                         "would not make the file larger\n",
                         fill);
        }
        return 0;
    } catch (const CommandLineError& error) {
        std::fprintf(err, "quorvin-fit: %s\nTry 'quorvin-fit --help'.\n", error.what());
        return error.Code();
    } catch (const FitError& error) {
        std::fprintf(err, "quorvin-fit: %s\n", error.what());
        return error.Code();
    } catch (const std::exception& error) {
        std::fprintf(err, "quorvin-fit: %s\n", error.what());
        return kExitFailed;
    }
}

} // namespace quorvin::fit
