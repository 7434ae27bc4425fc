// SPDX-License-Identifier: MIT
#pragma once

#include <quorvin/fit/failure.h>

#include <stdexcept>
#include <string>
#include <utility>

namespace quorvin::fit {

// Exit codes of quorvin-fit: 0 only when the file at OUTPUT is under the cap.
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// A failure as an exception, for Probe, Plan and the steps inside Fit; Fit itself returns it
// in its outcome. what() is Describe's sentence.
class FitError : public std::runtime_error {
public:
    explicit FitError(Failure failure)
        : std::runtime_error(Describe(failure)), failure_(std::move(failure)),
          code_(ExitCodeOf(failure_)) {}
    // A message with no code of its own (FailureCode::Other).
    FitError(const std::string& message, int code = kExitFailed)
        : std::runtime_error(message), failure_{.code = FailureCode::Other, .detail = message},
          code_(code) {}
    const Failure& Fault() const { return failure_; }
    int Code() const { return code_; }

private:
    Failure failure_;
    int code_;
};

} // namespace quorvin::fit
