// SPDX-License-Identifier: MIT
#include "run_support.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quorvin::fit::testing {
namespace fs = std::filesystem;

int Start(const std::vector<std::string>& argv,
          const std::map<std::string, std::optional<std::string>>& env, const fs::path& err,
          const fs::path& cwd) {
    std::vector<std::string> entries;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (env.find(name) == env.end()) {
            entries.push_back(entry);
        }
    }
    for (const auto& [name, value] : env) {
        if (value) {
            entries.push_back(name + "=" + *value);
        }
    }
    std::vector<char*> envp;
    for (std::string& entry : entries) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!cwd.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    }
    pid_t pid = 0;
    const int failed =
        ::posix_spawn(&pid, argv.front().c_str(), &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        throw std::runtime_error("cannot start " + argv.front());
    }
    return pid;
}

int WaitExit(int pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) {
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

Exit Run(const std::vector<std::string>& argv,
         const std::map<std::string, std::optional<std::string>>& env) {
    const Scratch scratch("run");
    const fs::path err = scratch.Path() / "err";
    Exit exit;
    exit.code = WaitExit(Start(argv, env, err));
    std::ifstream file(err);
    std::ostringstream text;
    text << file.rdbuf();
    exit.err = text.str();
    return exit;
}

Scratch::Scratch(const std::string& tag) {
    std::string pattern = (fs::temp_directory_path() / ("quorvin-fit-" + tag + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make " + pattern);
    }
    path_ = pattern;
}

Scratch::~Scratch() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::vector<std::string> Listing(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

void MakeClip(const fs::path& ffmpeg, const fs::path& out, const std::string& video_source,
              const std::string& audio_source, int seconds, bool encoded) {
    std::vector<std::string> args = {ffmpeg.string(), "-nostdin", "-loglevel", "error", "-y", "-f",
                                     "lavfi",         "-i",       video_source};
    if (!audio_source.empty()) {
        args.insert(args.end(),
                    {"-f", "lavfi", "-i", audio_source, "-c:a", encoded ? "aac" : "flac"});
    }
    args.insert(args.end(), {"-c:v", encoded ? "libx264" : "ffv1", "-t", std::to_string(seconds),
                             out.string()});
    const Exit made = Run(args);
    if (made.code != 0) {
        throw std::runtime_error("cannot make the clip " + out.string() + ": " + made.err);
    }
}

std::string PatternSource(int seconds) {
    return "testsrc2=size=320x240:rate=25:duration=" + std::to_string(seconds);
}

std::string NoiseSource(int seconds) {
    return "nullsrc=size=320x240:rate=25:duration=" + std::to_string(seconds) +
           ",geq=lum='random(1)*255':cb=128:cr=128";
}

std::string SineSource(int seconds) {
    return "sine=frequency=440:sample_rate=48000:duration=" + std::to_string(seconds);
}

std::string AudioNoiseSource(int seconds) {
    return "anoisesrc=sample_rate=48000:amplitude=0.2:duration=" + std::to_string(seconds);
}

} // namespace quorvin::fit::testing
