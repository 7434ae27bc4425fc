// SPDX-License-Identifier: MIT
// probe.h's and verify.h's functions, from the media module, which is loaded the first time one
// of them is called.
#include "media_module.h"

#include <quorvin/fit/error.h>
#include <quorvin/fit/fit.h>

#include <atomic>
#include <dlfcn.h>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

namespace quorvin::fit {
namespace {

namespace fs = std::filesystem;

std::atomic<bool> quiet{false};
std::mutex loading;
std::atomic<const media::Table*> loaded{nullptr};

// Beside the program as installed (bin/ and lib/.../quorvin/, in the build tree too), else
// where it was installed to.
std::vector<fs::path> Places() {
    std::vector<fs::path> places;
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (!error) {
        places.push_back((self.parent_path() / QUORVIN_FIT_MEDIA_BESIDE).lexically_normal());
    }
    places.emplace_back(QUORVIN_FIT_MEDIA_INSTALLED);
    return places;
}

const media::Table& Load() {
    if (const media::Table* table = loaded.load(std::memory_order_acquire)) {
        return *table;
    }
    const std::lock_guard lock(loading);
    if (const media::Table* table = loaded.load()) {
        return *table;
    }
    static const media::Lent lent{&Describe, &ExitCodeOf};
    std::string why;
    for (const fs::path& place : Places()) {
        // Never unloaded: its functions may be running on other threads until the process ends.
        void* module = ::dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr) {
            const char* said = ::dlerror();
            why += std::string(why.empty() ? "" : "; ") + (said != nullptr ? said : place.string());
            continue;
        }
        const auto entry = reinterpret_cast<media::Entry>(::dlsym(module, media::kEntry));
        const media::Table* table = entry != nullptr ? entry(&lent) : nullptr;
        if (table == nullptr || table->version != media::kTableVersion) {
            why += std::string(why.empty() ? "" : "; ") + place.string() +
                   " is not this program's media module";
            continue;
        }
        if (quiet.load()) {
            table->quiet_media_log();
        }
        loaded.store(table, std::memory_order_release);
        return *table;
    }
    throw FitError("cannot load the media module that reads video files: " + why);
}

} // namespace

void QuietMediaLog() {
    quiet.store(true);
    const std::lock_guard lock(loading);
    if (const media::Table* table = loaded.load()) {
        table->quiet_media_log();
    }
}

MediaInfo Probe(const fs::path& path) {
    return Load().probe(path);
}

MediaInfo MeasurePackets(const fs::path& path) {
    return Load().measure_packets(path);
}

void VerifyWhole(const fs::path& path, const Expected& expected) {
    Load().verify_whole(path, expected);
}

void CheckFittable(const MediaInfo& info, const fs::path& path) {
    Load().check_fittable(info, path);
}

std::string FileUrl(const fs::path& path) {
    return Load().file_url(path);
}

const char* KindName(StreamKind kind) {
    return Load().kind_name(kind);
}

bool MediaInfo::HasVideo() const {
    return Load().has_video(*this);
}

int MediaInfo::AudioStreams() const {
    return Load().audio_streams(*this);
}

} // namespace quorvin::fit
