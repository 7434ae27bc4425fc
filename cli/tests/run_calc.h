// SPDX-License-Identifier: MIT
#pragma once

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Runs the real quorvin-calc through a POSIX shell, as a script would.
namespace quorvin::cli::testing {

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

inline std::string Slurp(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The arguments are already quoted for the shell; the output goes to a file of the test's own
// unless another is named.
inline Outcome RunCalc(const std::string& args, const std::string& input = "",
                       const std::optional<std::filesystem::path>& output = std::nullopt) {
    namespace fs = std::filesystem;
    const fs::path dir =
        fs::temp_directory_path() / ("quorvin-calc-test-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "in", std::ios::binary) << input;
    const fs::path out = output.value_or(dir / "out");
    const std::string command = std::string("'") + QUORVIN_CALC_EXE + "' " + args + " <'" +
                                (dir / "in").string() + "' >'" + out.string() + "' 2>'" +
                                (dir / "err").string() + "'";
    const int raw = std::system(command.c_str());
    Outcome outcome{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, output ? "" : Slurp(out),
                    Slurp(dir / "err")};
    fs::remove_all(dir);
    return outcome;
}

// quorvin-calc with a pipe to its input and one from its output, both kept open, as a script
// runs a coprocess: it must answer a line before its input ends.
class Coprocess {
public:
    explicit Coprocess(std::vector<std::string> args) {
        int in[2];
        int out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) {
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::close(in[0]);
            ::close(in[1]);
            ::close(out[0]);
            ::close(out[1]);
            std::vector<char*> argv{const_cast<char*>(QUORVIN_CALC_EXE)};
            for (std::string& arg : args) {
                argv.push_back(arg.data());
            }
            argv.push_back(nullptr);
            ::execv(QUORVIN_CALC_EXE, argv.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        toChild_ = in[1];
        fromChild_ = out[0];
    }
    Coprocess(const Coprocess&) = delete;
    Coprocess& operator=(const Coprocess&) = delete;
    ~Coprocess() {
        CloseInput();
        if (fromChild_ >= 0) {
            ::close(fromChild_);
        }
        if (pid_ > 0) {
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }

    bool Started() const { return pid_ > 0 && toChild_ >= 0; }

    bool Send(const std::string& text) {
        return ::write(toChild_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }

    // The next line of output, '\n' included, or what came before the wait ran out. The wait
    // only keeps a broken build from hanging the test; a working one answers at once.
    std::string ReadLine(int timeout_ms = 20'000) {
        std::string line;
        char c = 0;
        pollfd ready{fromChild_, POLLIN, 0};
        while (line.empty() || line.back() != '\n') {
            if (::poll(&ready, 1, timeout_ms) <= 0 || ::read(fromChild_, &c, 1) != 1) {
                break;
            }
            line += c;
        }
        return line;
    }

    void CloseInput() {
        if (toChild_ >= 0) {
            ::close(toChild_);
            toChild_ = -1;
        }
    }

private:
    pid_t pid_ = -1;
    int toChild_ = -1;
    int fromChild_ = -1;
};

} // namespace quorvin::cli::testing
