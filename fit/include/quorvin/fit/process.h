// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvin::fit {

// The ffmpeg to run: $QUORVIN_FFMPEG when set, else the first `ffmpeg` on PATH. Throws
// FitError with what to do when there is none.
std::filesystem::path FindFfmpeg();

// Makes SIGINT, SIGTERM and SIGHUP ask the running child to stop instead of ending the
// process, so that every temporary file is removed on the way out; passes Ctrl-Z (SIGTSTP) and
// SIGCONT on to the child; ignores SIGPIPE.
void InstallStopHandlers();
// The signal that asked to stop, or 0.
int StopSignal();
// Throws Interrupted when a stop was asked for.
void ThrowIfStopped();

struct ChildResult {
    int exit_code = 0; // 128 + signal when the child died of one
    int signal = 0;    // the signal it died of, 0 when it exited
    std::string err;   // what it wrote on standard error, its last 64 KiB at least
};

// "exit 1", or "killed by SIGKILL", for a message.
std::string HowItEnded(const ChildResult& result);

// Runs `argv` (argv[0] the program's path) without a shell, in a process group of its own,
// standard input from /dev/null, standard error kept in the result, and hands every line of its
// standard output to `on_line`. The child dies with the thread that started it. On a stop
// request the child is sent SIGTERM (SIGKILL if it is still there a few seconds later), waited
// for, and Interrupted is thrown. With `cwd_fd` the child runs in that open folder.
ChildResult RunChild(const std::vector<std::string>& argv,
                     const std::function<void(std::string_view)>& on_line, int cwd_fd = -1);

// The last lines of a child's error log, each on a line of its own, for a message.
std::string TailOf(std::string_view log, std::size_t max_lines);

} // namespace quorvin::fit
