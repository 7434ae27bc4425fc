// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

// Runs programs for the tests that drive ffmpeg and quorvin-fit as a user would.
namespace quorvin::fit::testing {

struct Exit {
    int code = -1; // exit status, or 128 + signal
    std::string err;
};

// Starts `argv` with the environment changed as `env` says (a value of nullopt unsets), standard
// error into `err`, in the folder `cwd` when given; returns its pid.
int Start(const std::vector<std::string>& argv,
          const std::map<std::string, std::optional<std::string>>& env,
          const std::filesystem::path& err, const std::filesystem::path& cwd = {});
int WaitExit(int pid);

Exit Run(const std::vector<std::string>& argv,
         const std::map<std::string, std::optional<std::string>>& env = {});

// A private scratch folder, removed with what it holds.
class Scratch {
public:
    explicit Scratch(const std::string& tag);
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    ~Scratch();
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The names in a folder, sorted.
std::vector<std::string> Listing(const std::filesystem::path& dir);

// Synthetic clips made with ffmpeg's lavfi sources: ffv1 video at 320x240, 25 fps, with a
// FLAC audio track, so the encoders under test see lossless input. An `encoded` clip is x264
// with AAC instead, as people's files come, with the reordered frames and the audio priming
// that lossless input lacks.
void MakeClip(const std::filesystem::path& ffmpeg, const std::filesystem::path& out,
              const std::string& video_source, const std::string& audio_source, int seconds,
              bool encoded = false);
std::string PatternSource(int seconds);
std::string NoiseSource(int seconds);
std::string SineSource(int seconds);
std::string AudioNoiseSource(int seconds);

} // namespace quorvin::fit::testing
