// SPDX-License-Identifier: MIT
// What Exit costs: one save of the seven settings into the hive file, on a small hive and on
// hives a user made large by importing other keys, with its time and its peak memory, and two
// saves at once on the large one.
#include <quorvin/settings/file_registry.h>
#include <quorvin/settings/settings.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace quorvin;

bool SaveSeven(const std::string& hive, std::int32_t round) {
    const AccessorFactory factory = [&] { return std::make_unique<FileRegistry>(hive); };
    const CalcInputs inputs{.LengthMin = 90, .SizeMB = 1400, .PassMode = ModeSinglePass};
    return SaveSettings(
        round, round + 1, inputs, "96", "English", factory,
        [](const std::string& message) { std::fprintf(stderr, "%s\n", message.c_str()); });
}

class Folder {
public:
    Folder() {
        std::string pattern = (fs::temp_directory_path() / "settings_benchXXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        path_ = pattern;
    }
    ~Folder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    std::string Hive() const { return path_ + "/Quorvin.reg"; }

private:
    std::string path_;
};

// The settings' own key first, then the imported keys, about 79 bytes each, written as they are
// made so that the benchmark itself never holds the file.
std::int64_t WriteLargeHive(const std::string& path, std::int64_t other_keys) {
    std::ofstream out(path, std::ios::binary);
    out << "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\software\\Varnesso\\Quorvin]\r\n"
           "\"WndPosX\"=dword:00000001\r\n\"WndPosY\"=dword:00000002\r\n"
           "\"Durata\"=dword:0000005a\r\n\"Audio\"=\"128\"\r\n\"Dimensione\"=dword:000002bc\r\n"
           "\"Modalita\"=dword:00000008\r\n\"Lingua\"=\"Italiano\"\r\n";
    char line[160];
    for (std::int64_t key = 0; key < other_keys; ++key) {
        const int length =
            std::snprintf(line, sizeof line,
                          "\r\n[HKEY_CURRENT_USER\\Software\\Imported\\Key%08lld]\r\n"
                          "\"Value\"=\"text %08lld\"\r\n",
                          static_cast<long long>(key), static_cast<long long>(key));
        out.write(line, length);
    }
    out.close();
    return static_cast<std::int64_t>(fs::file_size(path));
}

// Runs the saves in children of their own, so that each one's peak memory is its own.
struct Saves {
    int succeeded = 0;
    long peak_kib = 0; // the largest of the children's
};

Saves SaveInChildren(const std::string& hive, int children) {
    std::vector<pid_t> pids;
    for (int i = 0; i < children; ++i) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::_exit(SaveSeven(hive, 10 + i) ? 0 : 1);
        }
        pids.push_back(pid);
    }
    Saves saves;
    for (const pid_t pid : pids) {
        int status = 0;
        rusage usage{};
        ::wait4(pid, &status, 0, &usage);
        saves.succeeded += WIFEXITED(status) && WEXITSTATUS(status) == 0;
        saves.peak_kib = std::max(saves.peak_kib, usage.ru_maxrss);
    }
    return saves;
}

// One save of the seven values into a small hive that is already there, as at every Exit.
void BM_SaveSmallHive(benchmark::State& state) {
    const Folder folder;
    std::int32_t round = 0;
    if (!SaveSeven(folder.Hive(), round)) {
        state.SkipWithError("the first save failed");
        return;
    }
    for (auto _ : state) {
        if (!SaveSeven(folder.Hive(), ++round)) {
            state.SkipWithError("a save failed");
            return;
        }
    }
}
BENCHMARK(BM_SaveSmallHive)->Unit(benchmark::kMicrosecond);

// Saves into a hive holding this many other keys (20,000: 1.5 MB; 630,000: 50 MB); reports the
// file's size, the saving process's peak memory and that against the file's size. Two savers:
// both start at once, and the time is until both are done.
void BM_SaveLargeHive(benchmark::State& state) {
    const Folder folder;
    const std::int64_t bytes = WriteLargeHive(folder.Hive(), state.range(0));
    const int savers = static_cast<int>(state.range(1));
    Saves last;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        last = SaveInChildren(folder.Hive(), savers);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (last.succeeded != savers) {
            state.SkipWithError("a save failed");
            return;
        }
    }
    state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["peak_MB"] = static_cast<double>(last.peak_kib) * 1024 / 1e6;
    state.counters["peak_per_file"] =
        static_cast<double>(last.peak_kib) * 1024 / static_cast<double>(bytes);
    state.counters["saved"] = last.succeeded;
}
BENCHMARK(BM_SaveLargeHive)
    ->ArgNames({"other_keys", "savers"})
    ->Args({20'000, 1})
    ->Args({630'000, 1})
    ->Args({630'000, 2})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace
