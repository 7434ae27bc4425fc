// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>

namespace quorvin::fit {

// Stops one job: its running ffmpeg is asked to end, its temporaries go, and Fit returns with
// the failure Cancelled. Cancel may be called from any thread, and from a signal handler (a
// lock-free atomic store and nothing else); a token serves one job or a group of jobs at once.
class CancelToken {
public:
    // `signal` is recorded for the exit status (128 + signal); 0 for a user's request.
    void Cancel(int signal = 0) noexcept { state_.store(signal, std::memory_order_relaxed); }
    bool Cancelled() const noexcept { return state_.load(std::memory_order_relaxed) >= 0; }
    // The signal given to Cancel; 0 for none, or when not cancelled.
    int Signal() const noexcept {
        const int state = state_.load(std::memory_order_relaxed);
        return state > 0 ? state : 0;
    }

private:
    static_assert(std::atomic<int>::is_always_lock_free);
    std::atomic<int> state_{-1}; // -1 until cancelled
};

} // namespace quorvin::fit
