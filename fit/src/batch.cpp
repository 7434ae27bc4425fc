// SPDX-License-Identifier: MIT
#include <quorvin/fit/batch.h>
#include <quorvin/fit/error.h>
#include <quorvin/fit/files.h>
#include <quorvin/fit/fit.h>
#include <quorvin/fit/terminal.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace quorvin::fit {
namespace fs = std::filesystem;
namespace {

CommandLineError Usage(const std::string& message) {
    return CommandLineError(message);
}

bool IsVideoName(const fs::path& path) {
    static constexpr std::array<std::string_view, 18> kVideo = {
        "3gp", "avi", "flv", "m2ts", "m4v", "mkv", "mov", "mp4",  "mpeg",
        "mpg", "mts", "mxf", "nut",  "ogv", "ts",  "vob", "webm", "wmv"};
    std::string ext = path.extension().string();
    if (ext.empty()) {
        return false;
    }
    ext.erase(0, 1);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return std::find(kVideo.begin(), kVideo.end(), ext) != kVideo.end();
}

enum class Status { Fitted, Kept, Failed };

const char* StatusName(Status status) {
    switch (status) {
    case Status::Fitted:
        return "fitted";
    case Status::Kept:
        return "kept";
    case Status::Failed:
        break;
    }
    return "failed";
}

// An OUTPUT left by an earlier run that already fits: a video under the cap, and not the input
// itself (a folder fitted into itself), which is refused as ever.
bool AlreadyFits(const fs::path& input, const fs::path& output, std::uint64_t cap,
                 std::uint64_t& size) {
    struct stat info {};
    struct stat in {};
    if (::lstat(output.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        (::stat(input.c_str(), &in) == 0 && in.st_dev == info.st_dev && in.st_ino == info.st_ino)) {
        return false;
    }
    size = static_cast<std::uint64_t>(info.st_size);
    if (size > cap) {
        return false;
    }
    try {
        return Probe(output).HasVideo();
    } catch (const FitError&) {
        return false;
    }
}

// The lines of --report-lines, written whole as each file ends, from any job's thread.
class LineReport {
public:
    explicit LineReport(const std::optional<fs::path>& path) {
        if (!path) {
            return;
        }
        // A link planted at the name is refused, never written through.
        fd_ = ::open(path->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd_ < 0) {
            throw FitError("cannot write " + path->string() + ": " + std::strerror(errno),
                           kExitUsage);
        }
    }
    LineReport(const LineReport&) = delete;
    LineReport& operator=(const LineReport&) = delete;
    ~LineReport() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    // False when the line could not be written.
    bool Write(const nlohmann::json& line) {
        if (fd_ < 0) {
            return true;
        }
        const std::string text =
            line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
        const std::lock_guard<std::mutex> lock(mutex_);
        for (std::size_t done = 0; done < text.size();) {
            const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

private:
    int fd_ = -1;
    std::mutex mutex_;
};

struct Item {
    fs::path input;
    fs::path output;
};

// --force replaces what is in DIR, but never an INPUT of the same run: it would be lost, or be
// read by its own encode while another replaces it. An INPUT that is its own OUTPUT is left to
// that file's check.
void RefuseInputsReplaced(const std::vector<Item>& items, const fs::path& dir) {
    std::map<std::string, const Item*> writes;
    for (const Item& item : items) {
        writes.emplace(item.output.filename().string(), &item);
    }
    struct stat folder {};
    if (::stat(dir.c_str(), &folder) != 0) {
        return;
    }
    for (const Item& item : items) {
        const auto at = writes.find(item.input.filename().string());
        const fs::path parent =
            item.input.parent_path().empty() ? fs::path(".") : item.input.parent_path();
        struct stat in {};
        if (at != writes.end() && at->second != &item && ::stat(parent.c_str(), &in) == 0 &&
            in.st_dev == folder.st_dev && in.st_ino == folder.st_ino) {
            throw Usage(item.input.string() + " is an INPUT, and --force would replace it with " +
                        at->second->input.string() + "'s file: use another --name or DIR");
        }
    }
}

} // namespace

std::string NameFor(std::string_view pattern, const fs::path& input, std::string_view cap,
                    std::string_view ext) {
    std::string name;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if ((c == '{' || c == '}') && i + 1 < pattern.size() && pattern[i + 1] == c) {
            name += c;
            ++i;
            continue;
        }
        if (c == '}') {
            throw Usage("--name has a '}' with no '{': write '}}' for one");
        }
        if (c != '{') {
            name += c;
            continue;
        }
        const std::size_t end = pattern.find('}', i);
        if (end == std::string_view::npos) {
            throw Usage("--name has a '{' with no '}'");
        }
        const std::string_view key = pattern.substr(i + 1, end - i - 1);
        if (key == "stem") {
            name += input.stem().string();
        } else if (key == "cap") {
            name += cap;
        } else if (key == "ext") {
            name += ext;
        } else {
            throw Usage("--name knows {stem}, {cap} and {ext}, not {" + std::string(key) + "}");
        }
        i = end;
    }
    if (name.empty() || name == "." || name == ".." || name.front() == '.' ||
        name.find('/') != std::string::npos || name.find('\0') != std::string::npos) {
        throw Usage("--name made '" + name + "' for " + input.string() +
                    ", which is no plain file name");
    }
    return name;
}

std::vector<fs::path> ExpandInputs(const std::vector<fs::path>& inputs) {
    std::vector<fs::path> files;
    for (const fs::path& input : inputs) {
        std::error_code error;
        if (!fs::is_directory(input, error)) {
            files.push_back(input);
            continue;
        }
        std::vector<fs::path> inside;
        for (const fs::directory_entry& entry : fs::directory_iterator(input, error)) {
            const std::string name = entry.path().filename().string();
            std::error_code ignored;
            if (!name.starts_with(".") && entry.is_regular_file(ignored) &&
                IsVideoName(entry.path())) {
                inside.push_back(entry.path());
            }
        }
        if (error) {
            throw FitError("cannot read the folder " + input.string() + ": " + error.message());
        }
        std::sort(inside.begin(), inside.end());
        files.insert(files.end(), inside.begin(), inside.end());
    }
    return files;
}

int ThreadsPerJob(int jobs, unsigned cores) {
    if (jobs <= 1) {
        return 0;
    }
    return std::max(1, static_cast<int>(cores) / jobs);
}

int RunMany(const Options& options, std::FILE* err, const CancelToken& cancel) {
    const fs::path dir = options.output;
    if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
        throw FitError("cannot make the folder " + dir.string() + ": " + std::strerror(errno),
                       kExitUsage);
    }
    if (struct stat info{}; ::stat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        throw FitError(dir.string() + " is not a folder", kExitUsage);
    }
    const std::vector<fs::path> inputs = ExpandInputs(options.inputs);
    if (inputs.empty()) {
        throw FitError("no video files to encode in the folders given", kExitUsage);
    }
    std::vector<Item> items;
    std::map<std::string, fs::path> taken;
    for (const fs::path& input : inputs) {
        const std::string name = NameFor(options.name_pattern, input, options.max_text,
                                         ContainerName(options.container));
        if (const auto [at, fresh] = taken.emplace(name, input); !fresh) {
            throw Usage(at->second.string() + " and " + input.string() + " would both be " +
                        (dir / name).string() + ": use {ext} or another --name");
        }
        items.push_back({input, dir / name});
    }
    if (options.force) {
        RefuseInputsReplaced(items, dir);
    }
    if (options.report_lines) {
        for (const Item& item : items) {
            CheckReportPath(*options.report_lines, item.input, item.output);
        }
    }
    LineReport lines(options.report_lines);

    const int jobs = std::min<int>(options.jobs, static_cast<int>(items.size()));
    // Bars of several files at once would overwrite each other: plain lines then.
    TerminalLook look = LookOf(::fileno(err));
    look.bar = look.bar && jobs == 1;
    const int threads = ThreadsPerJob(jobs, std::thread::hardware_concurrency());
    std::atomic<std::size_t> next{0};
    std::atomic<int> fitted{0};
    std::atomic<int> kept{0};
    std::atomic<int> failed{0};
    std::atomic<bool> lines_lost{false};

    const auto one = [&](const Item& item, std::size_t number) {
        FitRequest request = options;
        request.input = item.input;
        request.output = item.output;
        request.threads = threads;
        // Which file of how many, and its name: lines of several encodes at once interleave.
        const std::string tag = "[" + std::to_string(number) + "/" + std::to_string(items.size()) +
                                "] " + item.input.filename().string();
        nlohmann::json line = {{"input", item.input.string()},
                               {"output", item.output.string()},
                               {"cap_bytes", options.cap_bytes}};
        Status status = Status::Failed;
        std::uint64_t size = 0;
        if (!options.force && AlreadyFits(item.input, item.output, options.cap_bytes, size)) {
            status = Status::Kept;
            std::fprintf(err, "quorvin-fit: %s: kept, already %llu B under the cap\n",
                         item.output.c_str(), static_cast<unsigned long long>(size));
        } else {
            TerminalRenderer view(err, look, tag);
            const FitOutcome outcome = Fit(request, view, cancel);
            view.Close();
            line["attempts"] = outcome.attempts.size();
            line["seconds"] = outcome.total_seconds;
            if (outcome.failure) {
                line["error"] = Describe(*outcome.failure);
                line["error_code"] = FailureCodeName(outcome.failure->code);
                if (outcome.failure->code != FailureCode::Cancelled) {
                    std::fprintf(err, "quorvin-fit: %s: %s; nothing was written\n",
                                 item.input.c_str(), Describe(*outcome.failure).c_str());
                }
            } else {
                status = Status::Fitted;
                size = outcome.attempts[*outcome.chosen].size_bytes;
                std::fprintf(err, "quorvin-fit: %s: %llu B, %.1f %% of the cap\n",
                             item.output.c_str(), static_cast<unsigned long long>(size),
                             100.0 * static_cast<double>(size) /
                                 static_cast<double>(options.cap_bytes));
            }
        }
        line["status"] = StatusName(status);
        if (status != Status::Failed) {
            line["size_bytes"] = size;
            line["fill"] = static_cast<double>(size) / static_cast<double>(options.cap_bytes);
        }
        (status == Status::Fitted ? fitted : status == Status::Kept ? kept : failed)++;
        if (!lines.Write(line)) {
            lines_lost = true;
        }
    };
    const auto worker = [&] {
        for (std::size_t i; !cancel.Cancelled() && (i = next++) < items.size();) {
            one(items[i], i + 1);
        }
    };
    std::vector<std::thread> pool;
    for (int j = 1; j < jobs; ++j) {
        pool.emplace_back(worker);
    }
    worker();
    for (std::thread& thread : pool) {
        thread.join();
    }

    if (cancel.Cancelled()) {
        std::fprintf(err, "\nquorvin-fit: stopped; files not yet under the cap were not written\n");
        return cancel.Signal() > 0 ? 128 + cancel.Signal() : kExitFailed;
    }
    const int undone = static_cast<int>(items.size()) - fitted - kept - failed;
    std::fprintf(err, "quorvin-fit: %zu file%s: %d fitted, %d kept, %d failed\n", items.size(),
                 items.size() == 1 ? "" : "s", fitted.load(), kept.load(), failed + undone);
    if (lines_lost) {
        std::fprintf(err, "quorvin-fit: cannot write all of %s\n", options.report_lines->c_str());
        return kExitFailed;
    }
    return failed == 0 && undone == 0 ? 0 : kExitFailed;
}

} // namespace quorvin::fit
