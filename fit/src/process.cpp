// SPDX-License-Identifier: MIT
#include <quorvin/fit/error.h>
#include <quorvin/fit/process.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quorvin::fit {
namespace {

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

int WaitFor(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return 127;
        }
    }
    if (WIFSIGNALED(status)) {
        return 128 + WTERMSIG(status);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 127;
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

ChildResult RunChild(const std::vector<std::string>& argv,
                     const std::function<void(std::string_view)>& on_line,
                     const std::filesystem::path& stderr_path, const CancelToken* cancel,
                     int cwd_fd) {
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
    Fd read_end(ends[0]);
    Fd write_end(ends[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, write_end.Get(), 1);
    posix_spawn_file_actions_addopen(&actions, 2, stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    if (cwd_fd >= 0) {
        posix_spawn_file_actions_addfchdir_np(&actions, cwd_fd);
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                              POSIX_SPAWN_SETPGROUP);

    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = 0;
    const int spawned =
        ::posix_spawn(&pid, argv.front().c_str(), &actions, &attributes, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        throw FitError("cannot start " + argv.front() + ": " + std::strerror(spawned));
    }
    write_end.Close();

    bool stopping = false;
    std::string pending;
    char buffer[4096];
    while (true) {
        if (cancelled() && !stopping) {
            stopping = true;
            ::kill(-pid, SIGTERM);
        }
        pollfd watched{read_end.Get(), POLLIN, 0};
        const int ready = ::poll(&watched, 1, 200);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (ready == 0) {
            continue;
        }
        const ssize_t got = ::read(read_end.Get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        pending.append(buffer, static_cast<std::size_t>(got));
        std::size_t start = 0;
        for (std::size_t nl; (nl = pending.find('\n', start)) != std::string::npos;
             start = nl + 1) {
            if (!stopping) {
                on_line(std::string_view(pending).substr(start, nl - start));
            }
        }
        pending.erase(0, start);
    }
    read_end.Close();
    const int code = WaitFor(pid);
    if (stopping || cancelled()) {
        throw_cancelled();
    }
    return {code};
}

std::string TailOf(const std::filesystem::path& log, std::size_t max_lines) {
    std::ifstream file(log);
    std::deque<std::string> lines;
    for (std::string line; std::getline(file, line);) {
        if (line.empty()) {
            continue;
        }
        lines.push_back(line);
        if (lines.size() > max_lines) {
            lines.pop_front();
        }
    }
    std::string text;
    for (const std::string& line : lines) {
        text += "\n  " + line;
    }
    return text;
}

} // namespace quorvin::fit
