// SPDX-License-Identifier: MIT
#include <quorvin/fit/error.h>
#include <quorvin/fit/fit.h>
#include <quorvin/fit/process.h>
#include <quorvin/version.h>

#include <cstdio>
#include <unistd.h>

namespace quorvin::fit {
int Main(const std::vector<std::string_view>& args, std::FILE* out, std::FILE* err) {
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
        Console console(err, ::isatty(::fileno(err)) == 1);
        const FitOutcome outcome = Fit(options, console);
        if (!outcome.chosen) {
            std::fprintf(err, "quorvin-fit: %s; nothing was written\n", outcome.failure.c_str());
            return kExitFailed;
        }
        const AttemptRecord& kept = outcome.attempts[*outcome.chosen];
        std::fprintf(
            err, "quorvin-fit: %s: %llu B, %.1f %% of the %llu B cap (%zu encode%s of pass 2)\n",
            options.output.c_str(), static_cast<unsigned long long>(kept.size_bytes),
            100.0 * static_cast<double>(kept.size_bytes) / static_cast<double>(outcome.cap_bytes),
            static_cast<unsigned long long>(outcome.cap_bytes), outcome.attempts.size(),
            outcome.attempts.size() == 1 ? "" : "s");
        return 0;
    } catch (const Interrupted& stop) {
        std::fprintf(err, "\nquorvin-fit: stopped; nothing was written\n");
        return 128 + stop.Signal();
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
