// SPDX-License-Identifier: MIT
#pragma once

#include <stdexcept>
#include <string>

namespace quorvin::fit {

// Exit codes of quorvin-fit: 0 only when the file at OUTPUT is under the cap.
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// A failure the user must read; `code` is the exit code it ends the program with.
class FitError : public std::runtime_error {
public:
    FitError(const std::string& message, int code = kExitFailed)
        : std::runtime_error(message), code_(code) {}
    int Code() const { return code_; }

private:
    int code_;
};

// A command line that cannot be read: it ends with kExitUsage and a pointer to --help, as the
// other programs' do.
class CommandLineError : public FitError {
public:
    explicit CommandLineError(const std::string& message) : FitError(message, kExitUsage) {}
};

// Raised when SIGINT or SIGTERM stopped the run; every temporary file is gone by the time it
// reaches main.
class Interrupted : public std::runtime_error {
public:
    explicit Interrupted(int signal) : std::runtime_error("interrupted"), signal_(signal) {}
    int Signal() const { return signal_; }

private:
    int signal_;
};

} // namespace quorvin::fit
