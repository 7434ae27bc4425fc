// SPDX-License-Identifier: MIT
#include <quorvin/args/lines.h>
#include <quorvin/fit/error.h>
#include <quorvin/fit/fit.h>
#include <quorvin/fit/process.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quorvin::fit {
namespace {

// The token the program's stop signals cancel; set once by its main.
std::atomic<CancelToken*> g_cancel{nullptr};

// The process groups of the running children, of every job, for the signal handlers to pass
// Ctrl-Z and SIGCONT on to; 0 marks a free slot. Lock-free atomics, so a handler may read them.
constexpr std::size_t kChildSlots = 256;
std::array<std::atomic<pid_t>, kChildSlots> g_children{};
static_assert(std::atomic<pid_t>::is_always_lock_free);

// Holds a child's slot while it runs.
class ChildSlot {
public:
    explicit ChildSlot(pid_t pid) {
        for (std::atomic<pid_t>& slot : g_children) {
            pid_t free = 0;
            if (slot.compare_exchange_strong(free, pid)) {
                slot_ = &slot;
                return;
            }
        }
    }
    ChildSlot(const ChildSlot&) = delete;
    ChildSlot& operator=(const ChildSlot&) = delete;
    ~ChildSlot() {
        if (slot_) {
            slot_->store(0);
        }
    }

private:
    std::atomic<pid_t>* slot_ = nullptr;
};

void SignalChildren(int signal) {
    for (const std::atomic<pid_t>& slot : g_children) {
        if (const pid_t pid = slot.load(); pid > 0) {
            ::kill(-pid, signal);
        }
    }
}

extern "C" void OnStopSignal(int signal) {
    if (CancelToken* cancel = g_cancel.load()) {
        cancel->Cancel(signal);
    }
}

// The children run in process groups of their own, out of the terminal's reach: Ctrl-Z must
// stop them too, and the shell's SIGCONT go on to them.
extern "C" void OnTerminalStop(int) {
    const int saved = errno;
    SignalChildren(SIGSTOP);
    ::kill(::getpid(), SIGSTOP);
    errno = saved;
}

extern "C" void OnContinue(int) {
    const int saved = errno;
    SignalChildren(SIGCONT);
    errno = saved;
}

// A child that ignores SIGTERM gets SIGKILL this long after it.
constexpr auto kKillAfter = std::chrono::seconds(4);

bool IsExecutableFile(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { Close(); }
    int Get() const { return fd_; }
    void Close() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

private:
    int fd_;
};

std::string Errno(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// The signals the child gets as they are by default, whatever this process does with them.
constexpr int kDefaulted[] = {SIGINT, SIGTERM, SIGHUP, SIGTSTP, SIGCONT, SIGPIPE};

// In the child between fork and exec: only calls that are safe there. The error of a failed
// exec goes back through `report`.
[[noreturn]] void BecomeChild(char* const* args, int out_fd, int err_fd, int cwd_fd, int report,
                              pid_t parent) {
    ::setpgid(0, 0);
    // Dies with the thread that started it, even when that one is killed with SIGKILL.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) {
        ::_exit(127);
    }
    struct sigaction defaulted {};
    defaulted.sa_handler = SIG_DFL;
    sigemptyset(&defaulted.sa_mask);
    for (const int signal : kDefaulted) {
        ::sigaction(signal, &defaulted, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    const int in = ::open("/dev/null", O_RDONLY);
    int error = 0;
    if (in < 0 || ::dup2(in, 0) < 0 || ::dup2(out_fd, 1) < 0 || ::dup2(err_fd, 2) < 0 ||
        (cwd_fd >= 0 && ::fchdir(cwd_fd) != 0)) {
        error = errno;
    } else {
        ::execve(args[0], args, environ);
        error = errno;
    }
    [[maybe_unused]] const ssize_t sent = ::write(report, &error, sizeof error);
    ::_exit(127);
}

} // namespace

std::filesystem::path FindFfmpeg(const std::filesystem::path& given) {
    const char* env = std::getenv("QUORVIN_FFMPEG");
    const std::filesystem::path chosen = !given.empty() ? given : env ? env : "";
    if (!chosen.empty()) {
        if (!IsExecutableFile(chosen)) {
            throw FitError(Failure{.code = FailureCode::FfmpegMissing, .path = chosen});
        }
        return chosen;
    }
    const char* path = std::getenv("PATH");
    std::string_view dirs = path ? path : "";
    while (true) {
        const auto colon = dirs.find(':');
        const std::string_view dir = dirs.substr(0, colon);
        const std::filesystem::path candidate =
            std::filesystem::path(dir.empty() ? "." : std::string(dir)) / "ffmpeg";
        if (IsExecutableFile(candidate)) {
            return candidate;
        }
        if (colon == std::string_view::npos) {
            break;
        }
        dirs.remove_prefix(colon + 1);
    }
    throw FitError(Failure{.code = FailureCode::FfmpegMissing});
}

void InstallStopHandlers(CancelToken& cancel) {
    g_cancel = &cancel;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: a blocked poll returns and sees the request
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    // A closed terminal is a request to stop like any other.
    ::sigaction(SIGHUP, &action, nullptr);
    action.sa_handler = OnTerminalStop;
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTSTP, &action, nullptr);
    action.sa_handler = OnContinue;
    ::sigaction(SIGCONT, &action, nullptr);
    // A reader of standard error that went away is no reason to lose a finished file; and a
    // closed standard stream must not become the first file this process opens.
    ::signal(SIGPIPE, SIG_IGN);
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) < 0) {
            ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        }
    }
}

ChildResult RunChild(const std::vector<std::string>& argv,
                     const std::function<void(std::string_view)>& on_line,
                     const CancelToken* cancel, int cwd_fd) {
    const auto cancelled = [cancel] { return cancel && cancel->Cancelled(); };
    const auto throw_cancelled = [cancel] {
        throw FitError(Failure{.code = FailureCode::Cancelled, .signal = cancel->Signal()});
    };
    if (cancelled()) {
        throw_cancelled();
    }
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        throw FitError(Errno("cannot make a pipe"));
    }
    Fd out_read(ends[0]);
    Fd out_write(ends[1]);
    // Standard error comes through a pipe, not a file: a full disk must not take its message.
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        throw FitError(Errno("cannot make a pipe"));
    }
    Fd err_read(ends[0]);
    Fd err_write(ends[1]);
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        throw FitError(Errno("cannot make a pipe"));
    }
    Fd report_read(ends[0]);
    Fd report_write(ends[1]);

    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        throw FitError(Errno("cannot start " + argv.front()));
    }
    if (pid == 0) {
        BecomeChild(args.data(), out_write.Get(), err_write.Get(), cwd_fd, report_write.Get(),
                    parent);
    }
    // Here too, so that a signal sent to the group at once finds it.
    ::setpgid(pid, pid);
    const ChildSlot slot(pid);
    out_write.Close();
    err_write.Close();
    report_write.Close();
    int exec_error = 0;
    ssize_t got_error = 0;
    do {
        got_error = ::read(report_read.Get(), &exec_error, sizeof exec_error);
    } while (got_error < 0 && errno == EINTR);
    if (got_error == static_cast<ssize_t>(sizeof exec_error)) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        throw FitError("cannot start " + argv.front() + ": " + std::strerror(exec_error));
    }

    using Clock = std::chrono::steady_clock;
    constexpr std::size_t kErrKept = 64 * 1024;
    ChildResult result;
    bool stopping = false;
    bool killed = false;
    Clock::time_point stopped_at;
    args::LineSplitter lines;
    const auto hand_on = [&](std::string_view line) {
        if (!stopping) {
            on_line(line);
        }
    };
    char buffer[4096];
    int status = 0;
    while (true) {
        if (cancelled() && !stopping) {
            stopping = true;
            stopped_at = Clock::now();
            ::kill(-pid, SIGTERM);
            ::kill(-pid, SIGCONT); // a paused child could not act on it
        }
        if (stopping && !killed && Clock::now() - stopped_at >= kKillAfter) {
            killed = true;
            ::kill(-pid, SIGKILL);
        }
        if (out_read.Get() < 0 && err_read.Get() < 0) {
            const pid_t done = ::waitpid(pid, &status, WNOHANG);
            if (done == pid || (done < 0 && errno != EINTR)) {
                break;
            }
            ::poll(nullptr, 0, 50);
            continue;
        }
        pollfd watched[2] = {{out_read.Get(), POLLIN, 0}, {err_read.Get(), POLLIN, 0}};
        if (::poll(watched, 2, 200) <= 0) {
            continue; // a timeout, or a signal to look at
        }
        if (watched[1].revents != 0) {
            const ssize_t got = ::read(err_read.Get(), buffer, sizeof buffer);
            if (got == 0 || (got < 0 && errno != EINTR)) {
                err_read.Close();
            } else if (got > 0) {
                result.err.append(buffer, static_cast<std::size_t>(got));
                if (result.err.size() > 2 * kErrKept) {
                    result.err.erase(0, result.err.size() - kErrKept);
                }
            }
        }
        if (watched[0].revents == 0) {
            continue;
        }
        const ssize_t got = ::read(out_read.Get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            out_read.Close();
            lines.Finish(hand_on);
            continue;
        }
        lines.Feed({buffer, static_cast<std::size_t>(got)}, hand_on);
    }
    if (stopping || cancelled()) {
        throw_cancelled();
    }
    if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
        result.exit_code = 128 + result.signal;
    } else {
        result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 127;
    }
    return result;
}

std::string TailOf(std::string_view log, std::size_t max_lines) {
    std::deque<std::string_view> lines;
    args::ForEachLine(log, [&](std::string_view line) {
        if (line.empty()) {
            return;
        }
        lines.emplace_back(line);
        if (lines.size() > max_lines) {
            lines.pop_front();
        }
    });
    std::string text;
    for (const std::string_view line : lines) {
        text += "\n  ";
        text += line;
    }
    return text;
}

} // namespace quorvin::fit
