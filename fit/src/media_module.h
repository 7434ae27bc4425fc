// SPDX-License-Identifier: MIT
#pragma once

#include <quorvin/fit/failure.h>
#include <quorvin/fit/probe.h>
#include <quorvin/fit/verify.h>

#include <filesystem>
#include <string>

// Between the fit library and its media module, which holds everything that needs libavformat
// (probe.cpp and verify.cpp): a program that links the library starts without libav and its
// hundred libraries, and loads them when it first reads a file.
namespace quorvin::fit::media {

inline constexpr int kTableVersion = 4;

// What the library lends the module: the failures' words and codes, which are the library's.
struct Lent {
    std::string (*describe)(const Failure&);
    int (*exit_code_of)(const Failure&);
};

// What the module gives back: the functions of probe.h and verify.h.
struct Table {
    int version;
    void (*quiet_media_log)();
    MediaInfo (*probe)(const std::filesystem::path&);
    MediaInfo (*measure_packets)(const std::filesystem::path&);
    void (*verify_whole)(const std::filesystem::path&, const Expected&);
    void (*check_fittable)(const MediaInfo&, const std::filesystem::path&);
    std::string (*file_url)(const std::filesystem::path&);
    const char* (*kind_name)(StreamKind);
    bool (*has_video)(const MediaInfo&);
    int (*audio_streams)(const MediaInfo&);
};

inline constexpr const char* kEntry = "QuorvinFitMediaTable";
using Entry = const Table* (*)(const Lent*);

} // namespace quorvin::fit::media
