// SPDX-License-Identifier: MIT
#pragma once

#include <quorvin/fit/cancel.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvin::fit {

// The ffmpeg to run: `chosen` when given, else $QUORVIN_FFMPEG when set, else the first
// `ffmpeg` on PATH. Throws FitError(FfmpegMissing) when there is none.
std::filesystem::path FindFfmpeg(const std::filesystem::path& chosen = {});

struct ChildResult {
    int exit_code = 0; // 128 + signal when the child died of one
    int signal = 0;    // the signal it died of, 0 when it exited
    std::string err;   // what it wrote on standard error, its last 64 KiB at least
};

// "exit 1", or "killed by SIGKILL", for a message.
std::string HowItEnded(const ChildResult& result);

// Runs `argv` (argv[0] the program's path) without a shell, in a process group of its own,
// standard input from /dev/null, standard error kept in the result, and hands every line of its
// standard output to `on_line`. The child dies with the thread that started it. When `cancel`
// is cancelled the child's group is sent SIGTERM (SIGKILL if it is still there a few seconds
// later), waited for, and FitError(Cancelled) is thrown. With `cwd_fd` the child runs in that
// open folder.
ChildResult RunChild(const std::vector<std::string>& argv,
                     const std::function<void(std::string_view)>& on_line,
                     const CancelToken* cancel = nullptr, int cwd_fd = -1);

// The last lines of a child's error log, each on a line of its own, for a message.
std::string TailOf(std::string_view log, std::size_t max_lines);

} // namespace quorvin::fit
