// SPDX-License-Identifier: MIT
#include <quorvin/fit/batch.h>
#include <quorvin/fit/error.h>
#include <quorvin/fit/files.h>
#include <quorvin/fit/fit.h>
#include <quorvin/fit/terminal.h>
#include <quorvin/version.h>

#include <cstdio>
#include <unistd.h>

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
        std::fprintf(
            err, "quorvin-fit: %s: %llu B, %.1f %% of the %llu B cap (%zu encode%s of pass 2)\n",
            options.output.c_str(), static_cast<unsigned long long>(kept.size_bytes),
            100.0 * static_cast<double>(kept.size_bytes) / static_cast<double>(outcome.cap_bytes),
            static_cast<unsigned long long>(outcome.cap_bytes), outcome.attempts.size(),
            outcome.attempts.size() == 1 ? "" : "s");
        return 0;
    } catch (const FitError& error) {
        std::fprintf(err, "quorvin-fit: %s\n", error.what());
        return error.Code();
    } catch (const std::exception& error) {
        std::fprintf(err, "quorvin-fit: %s\n", error.what());
        return kExitFailed;
    }
}

} // namespace quorvin::fit
