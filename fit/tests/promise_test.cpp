// SPDX-License-Identifier: MIT
#include "run_support.h"

#include <quorvin/fit/probe.h>
#include <quorvin/fit/process.h>
#include <quorvin/testing/rows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <sstream>
#include <sys/mount.h>
#include <thread>
#include <unistd.h>

// Exit 0 means a whole file under the cap at OUTPUT and the input untouched; any other exit
// leaves nothing. Each row is a way a hostile machine once broke that promise.
namespace quorvin::fit {
namespace {

namespace fs = std::filesystem;
using testing::Exit;
using testing::Listing;
using testing::Scratch;

std::string ReadAll(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The processes whose command line names `needle`, but for this one.
std::vector<std::string> ProcessesNaming(const std::string& needle) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos ||
            pid == std::to_string(::getpid())) {
            continue;
        }
        std::string cmdline = ReadAll(entry.path() / "cmdline");
        std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
        if (cmdline.find(needle) != std::string::npos) {
            found.push_back(pid + ": " + cmdline);
        }
    }
    return found;
}

// Writes an executable script into `dir` that stands in for ffmpeg; "$real" in `body` is the
// real one.
fs::path FakeFfmpeg(const fs::path& dir, const std::string& body) {
    const fs::path path = dir / "ffmpeg";
    std::ofstream(path) << "#!/bin/sh\nreal='" << FindFfmpeg().string() << "'\n" << body;
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

// What a row may change before the run, and what it expects to find after.
struct Arrangement {
    fs::path work;   // private to the row
    fs::path input;  // a copy of the 3 s clip, checked unchanged afterwards
    fs::path outdir; // OUTPUT's folder, checked to hold OUTPUT alone or nothing
    fs::path output;
    std::vector<std::string> args; // after the program's name
    std::map<std::string, std::optional<std::string>> env;
    std::vector<fs::path> mounts; // unmounted at the end
    // Runs while quorvin-fit does, given its pid; the row waits for the end itself.
    std::function<void(int pid)> during;
    std::vector<std::string> also_left; // names other than OUTPUT the row put in OUTPUT's folder
    fs::path tmp;                       // $TMPDIR, checked to be left empty
    std::vector<std::string> wrap;      // a command that runs quorvin-fit, when it is not run alone
    std::string err;                    // what quorvin-fit wrote on standard error

    Arrangement() = default;
    Arrangement(const Arrangement&) = delete;
    Arrangement& operator=(const Arrangement&) = delete;
    ~Arrangement() { Unmount(); }
    void Unmount() {
        for (auto it = mounts.rbegin(); it != mounts.rend(); ++it) {
            ::umount2(it->c_str(), MNT_DETACH);
        }
        mounts.clear();
    }

    void Mount(const std::string& type, const std::string& options, const fs::path& at,
               unsigned long flags = 0) {
        fs::create_directories(at);
        ASSERT_EQ(::mount(type.c_str(), at.c_str(), type.c_str(), flags, options.c_str()), 0)
            << "mount " << type << " " << at << ": " << std::strerror(errno);
        mounts.push_back(at);
    }
};

// Makes pass 2 a sleeper that writes its pid into work/sleeper (and, with `deaf`, ignores
// SIGTERM); returns the environment that runs it.
std::map<std::string, std::optional<std::string>> SleepInPass2(const fs::path& work, bool deaf) {
    return {{"QUORVIN_FFMPEG", FakeFfmpeg(work, "case \"$*\" in *'-pass 2'*)\n" +
                                                    std::string(deaf ? "  trap '' TERM\n" : "") +
                                                    "  echo $$ > '" + (work / "sleeper").string() +
                                                    "'\n"
                                                    "  exec sleep " +
                                                    (deaf ? "600" : "60") +
                                                    ";;\n"
                                                    "esac\n"
                                                    "exec \"$real\" \"$@\"\n")
                                   .string()}};
}

// The sleeper's pid once pass 2 has started.
int Sleeper(const fs::path& work) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::error_code absent;
    while (fs::file_size(work / "sleeper", absent) == 0 || absent) {
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "pass 2 never started";
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    int pid = 0;
    std::ifstream(work / "sleeper") >> pid;
    return pid;
}

// A process's state letter: R, S, T (stopped) ...; 0 when it is gone.
char StateOf(int pid) {
    const std::string stat = ReadAll("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
}

// Waits a while for `pid` to be in `state`.
bool Becomes(int pid, char state,
             std::chrono::steady_clock::duration patience = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (StateOf(pid) != state && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return StateOf(pid) == state;
}

// Arranges a row that sends `signal` to quorvin-fit while pass 2 runs.
std::function<void(Arrangement&)> SignalInPass2(int signal, bool deaf = false) {
    return [signal, deaf](Arrangement& s) {
        s.env.merge(SleepInPass2(s.work, deaf));
        s.during = [&s, signal](int pid) {
            Sleeper(s.work);
            ::kill(pid, signal);
            // Ended, not reaped yet; ten times what a deaf child is given, against a hang.
            if (!Becomes(pid, 'Z', std::chrono::seconds(40))) {
                ADD_FAILURE() << "quorvin-fit did not end";
                ::kill(pid, SIGKILL);
            }
        };
    };
}

enum class Needs { Nothing, Root, Fuse };

struct PromiseRow {
    const char* name;
    friend void PrintTo(const PromiseRow& row, std::ostream* os) { *os << row.name; }
    Needs needs;
    std::function<void(Arrangement&)> arrange;
    int code;
    std::string message;
    std::function<void(const Arrangement&)> check = nullptr; // more to check, where the row has it
};

class Promise : public ::testing::TestWithParam<PromiseRow> {
public:
    static void SetUpTestSuite() {
        clips_ = std::make_unique<Scratch>("promise");
        testing::MakeClip(FindFfmpeg(), clips_->Path() / "clip.mkv", testing::PatternSource(3),
                          testing::SineSource(3), 3);
    }
    static void TearDownTestSuite() { clips_.reset(); }

protected:
    static std::unique_ptr<Scratch> clips_;
};

std::unique_ptr<Scratch> Promise::clips_;

bool CanMount() {
    return ::geteuid() == 0;
}

bool HaveBindfs() {
    return CanMount() && fs::exists("/dev/fuse") &&
           testing::Run(std::vector<std::string>{"/bin/sh", "-c", "test -x /usr/bin/bindfs"})
                   .code == 0;
}

TEST_P(Promise, Holds) {
    const PromiseRow& row = GetParam();
    if (row.needs != Needs::Nothing && !CanMount()) {
        GTEST_SKIP() << "needs root to mount a file system";
    }
    if (row.needs == Needs::Fuse && !HaveBindfs()) {
        // bindfs is in the Makefile's test packages; a machine without FUSE skips.
        GTEST_SKIP() << "needs bindfs and /dev/fuse";
    }
    const Scratch scratch("row");
    Arrangement s;
    s.work = scratch.Path();
    s.input = s.work / "in.mkv";
    fs::copy_file(clips_->Path() / "clip.mkv", s.input);
    s.outdir = s.work / "out";
    fs::create_directory(s.outdir);
    s.tmp = s.work / "tmp";
    fs::create_directory(s.tmp);
    s.output = s.outdir / "out.mp4";
    s.args = {s.input.string(), "-o", s.output.string(), "--max", "150kB", "--speed", "veryfast"};
    s.env["TMPDIR"] = s.tmp.string();
    row.arrange(s);
    const std::string before = ReadAll(s.input);

    std::vector<std::string> argv = s.args;
    argv.insert(argv.begin(), QUORVIN_FIT_EXE);
    argv.insert(argv.begin(), s.wrap.begin(), s.wrap.end());
    const int pid = testing::Start(argv, s.env, s.work / "err");
    if (s.during) {
        s.during(pid);
    }
    const int code = testing::WaitExit(pid);
    const std::string err = ReadAll(s.work / "err");
    s.err = err;

    EXPECT_EQ(code, row.code) << err;
    EXPECT_THAT(err, ::testing::HasSubstr(row.message));
    EXPECT_EQ(ReadAll(s.input) == before, true) << "the input changed";
    std::vector<std::string> left = s.also_left;
    if (code == 0) {
        left.push_back(s.output.filename().string());
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(Listing(s.outdir), left) << "in OUTPUT's folder";
    EXPECT_TRUE(Listing(s.tmp).empty()) << "temporary files left behind";
    if (code == 0) {
        const Exit decoded =
            testing::Run(std::vector<std::string>{FindFfmpeg().string(), "-nostdin", "-v", "error",
                                                  "-i", s.output.string(), "-f", "null", "-"});
        EXPECT_EQ(decoded.code, 0);
        EXPECT_EQ(decoded.err, "") << "OUTPUT does not decode cleanly";
    }
    if (row.check) {
        row.check(s);
    }
    // A FUSE server ends with its mount; a child killed with its parent takes a moment to go.
    s.Unmount();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!ProcessesNaming(s.work.string()).empty() &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_THAT(ProcessesNaming(s.work.string()), ::testing::IsEmpty()) << "orphans";
}

nlohmann::json ReportAt(const fs::path& path) {
    std::ifstream file(path);
    return file ? nlohmann::json::parse(file, nullptr, false) : nlohmann::json();
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Promise,
    ::testing::Values(
        PromiseRow{"ReportNamesInput", Needs::Nothing,
                   [](Arrangement& s) {
                       s.args.insert(s.args.end(), {"--report", s.input.string()});
                   },
                   2, "would replace INPUT"},
        PromiseRow{"ReportNamesOutput", Needs::Nothing,
                   [](Arrangement& s) {
                       s.args.insert(s.args.end(), {"--report", s.output.string()});
                   },
                   2, "would replace OUTPUT"},
        PromiseRow{"ReportLinksToInput", Needs::Nothing,
                   [](Arrangement& s) {
                       fs::create_symlink(s.input, s.work / "r.json");
                       s.args.insert(s.args.end(), {"--report", (s.work / "r.json").string()});
                   },
                   2, "would replace INPUT"},
        PromiseRow{"ReportFolderMissing", Needs::Nothing,
                   [](Arrangement& s) {
                       s.args.insert(s.args.end(), {"--report", (s.work / "no/r.json").string()});
                   },
                   2, "does not exist"},
        PromiseRow{"ReportFolderReadOnly", Needs::Root,
                   [](Arrangement& s) {
                       s.Mount("tmpfs", "size=64k", s.work / "ro", MS_RDONLY);
                       s.args.insert(s.args.end(), {"--report", (s.work / "ro/r.json").string()});
                   },
                   2, "cannot be written"},
        // The report's folder is full: no report, so no OUTPUT either.
        PromiseRow{"ReportCannotBeWritten", Needs::Root,
                   [](Arrangement& s) {
                       s.Mount("tmpfs", "size=4k", s.work / "full");
                       std::ofstream(s.work / "full/filler") << std::string(4096, 'x');
                       s.args.insert(s.args.end(), {"--report", (s.work / "full/r.json").string()});
                   },
                   1, "cannot write"},
        PromiseRow{"ReportOfAnEarlyFailure", Needs::Nothing,
                   [](Arrangement& s) {
                       fs::remove(s.input);
                       s.args.insert(s.args.end(), {"--report", (s.work / "r.json").string()});
                   },
                   1, "cannot read",
                   [](const Arrangement& s) {
                       EXPECT_THAT(ReportAt(s.work / "r.json").value("error", ""),
                                   ::testing::HasSubstr("cannot read"));
                   }},
        PromiseRow{"ReportOfAFailure", Needs::Nothing,
                   [](Arrangement& s) {
                       s.args[4] = "6kB";
                       s.args.insert(s.args.end(), {"--report", (s.work / "r.json").string()});
                   },
                   1, "leaves no room for video",
                   [](const Arrangement& s) {
                       const nlohmann::json r = ReportAt(s.work / "r.json");
                       EXPECT_FALSE(r.value("fitted", true));
                       EXPECT_THAT(r.value("error", ""),
                                   ::testing::HasSubstr("leaves no room for video"));
                   }},
        // ffmpeg's matroska muxer ends with success on ENOSPC, the file cut short.
        PromiseRow{"FullDiskMatroska", Needs::Root,
                   [](Arrangement& s) {
                       s.Mount("tmpfs", "size=64k", s.outdir);
                       s.output = s.outdir / "out.mkv";
                       s.args[2] = s.output.string();
                   },
                   1, "video frames of the 75 encoded"},
        // The audio's remux cut short into the window is no file to keep: the search goes on.
        PromiseRow{"AudioTrimCutShort", Needs::Nothing,
                   [](Arrangement& s) {
                       s.output = s.outdir / "out.mkv";
                       s.args = {s.input.string(), "-o",   s.output.string(), "--max",
                                 "100kB",          "--video-codec", "vp9", "--speed", "6"};
                       s.env["QUORVIN_FFMPEG"] =
                           FakeFfmpeg(s.work,
                                      "case \"$*\" in *'-c:v copy'*)\n"
                                      "  \"$real\" \"$@\" || exit\n"
                                      "  for last; do :; done\n"
                                      "  exec truncate -s 98500 \"${last#file:}\";;\n"
                                      "esac\n"
                                      "exec \"$real\" \"$@\"\n")
                               .string();
                   },
                   0, "is kept as it was: the encoded file is not whole"},
        // The trim's audio with its end not written, as on a full $TMPDIR (here a limit on the
        // file's size, which ffmpeg meets alike): ffmpeg ends with success, and the remux that
        // took it landed in the window without the audio's last half second.
        PromiseRow{"AudioTrimsAudioCutShort", Needs::Nothing,
                   [](Arrangement& s) {
                       s.output = s.outdir / "out.mkv";
                       s.args = {s.input.string(), "-o",   s.output.string(), "--max",
                                 "100kB",          "--video-codec", "vp9", "--speed", "6"};
                       s.env["QUORVIN_FFMPEG"] = FakeFfmpeg(s.work,
                                                            "case \"$*\" in *audio-trimmed.mka)\n"
                                                            "  trap '' XFSZ\n"
                                                            "  ulimit -f 21\n"
                                                            "esac\n"
                                                            "exec \"$real\" \"$@\"\n")
                                                     .string();
                   },
                   0, "is kept as it was: ffmpeg failed (audio",
                   [](const Arrangement& s) {
                       // 3 s at 48 kHz in frames of 1,024 samples.
                       for (const StreamInfo& stream : MeasurePackets(s.output).streams) {
                           if (stream.kind == StreamKind::Audio) {
                               EXPECT_GE(stream.packets, 141U) << "the audio is cut short";
                           }
                       }
                   }},
        // The audio made before the passes, its end not written, alike: the finished file
        // would hold all its video frames and play with its audio cut short.
        PromiseRow{"AudioCutShort", Needs::Nothing,
                   [](Arrangement& s) {
                       s.output = s.outdir / "out.mkv";
                       s.args[2] = s.output.string();
                       s.env["QUORVIN_FFMPEG"] = FakeFfmpeg(s.work,
                                                            "case \"$*\" in */audio.mka)\n"
                                                            "  trap '' XFSZ\n"
                                                            "  ulimit -f 4\n"
                                                            "esac\n"
                                                            "exec \"$real\" \"$@\"\n")
                                                     .string();
                   },
                   1, "its audio, made first, ends at"},
        PromiseRow{"FileCutAfterTheEncode", Needs::Nothing,
                   [](Arrangement& s) {
                       s.output = s.outdir / "out.mkv";
                       s.args[2] = s.output.string();
                       s.env["QUORVIN_FFMPEG"] =
                           FakeFfmpeg(s.work,
                                      "case \"$*\" in *'-pass 2'*)\n"
                                      "  \"$real\" \"$@\" || exit\n"
                                      "  for last; do :; done; f=${last#file:}\n"
                                      "  exec truncate -s $(($(stat -c %s \"$f\") / 3)) \"$f\";;\n"
                                      "esac\n"
                                      "exec \"$real\" \"$@\"\n")
                               .string();
                   },
                   1, "video frames of the 75 encoded"},
        // A subtitle the plan keeps is gone from the finished file (here an ffmpeg that
        // drops it after the encode): the file is not what was planned.
        PromiseRow{"KeptSubtitleMissing", Needs::Nothing,
                   [](Arrangement& s) {
                       const fs::path srt = s.work / "subs.srt";
                       std::ofstream(srt) << "1\n00:00:00,500 --> 00:00:01,500\nHello\n";
                       const Exit made = testing::Run(
                           {FindFfmpeg().string(), "-nostdin", "-loglevel", "error", "-y", "-i",
                            s.input.string(), "-i", srt.string(), "-map", "0", "-map", "1", "-c",
                            "copy", (s.work / "subbed.mkv").string()});
                       ASSERT_EQ(made.code, 0) << made.err;
                       fs::rename(s.work / "subbed.mkv", s.input);
                       s.output = s.outdir / "out.mkv";
                       s.args[2] = s.output.string();
                       s.env["QUORVIN_FFMPEG"] =
                           FakeFfmpeg(s.work,
                                      "case \"$*\" in *'-pass 2'*)\n"
                                      "  \"$real\" \"$@\" || exit\n"
                                      "  for last; do :; done; f=${last#file:}\n"
                                      "  \"$real\" -loglevel error -i \"$f\" -map 0 -map -0:s -c copy "
                                      "-f matroska \"$f.less\" && exec mv \"$f.less\" \"$f\";;\n"
                                      "esac\n"
                                      "exec \"$real\" \"$@\"\n")
                               .string();
                   },
                   1, "it has 0 subtitle streams, not 1"},
        // Another writer in OUTPUT's folder, mid-run, swaps every name there for a link to
        // the input, and the private folder for one of its own full of such links.
        PromiseRow{"LinksPlantedInOutputsFolder", Needs::Nothing,
                   [](Arrangement& s) {
                       s.env["QUORVIN_FFMPEG"] =
                           FakeFfmpeg(s.work, "case \"$*\" in *'-pass 2'*)\n"
                                              "  touch '" +
                                                  (s.work / "pass2").string() +
                                                  "'; sleep 1;;\n"
                                                  "esac\n"
                                                  "exec \"$real\" \"$@\"\n")
                               .string();
                       s.during = [&s](int) {
                           const auto deadline =
                               std::chrono::steady_clock::now() + std::chrono::seconds(60);
                           while (!fs::exists(s.work / "pass2") &&
                                  std::chrono::steady_clock::now() < deadline) {
                               std::this_thread::sleep_for(std::chrono::milliseconds(10));
                           }
                           for (const std::string& name : Listing(s.outdir)) {
                               const fs::path there = s.outdir / name;
                               if (fs::is_directory(fs::symlink_status(there))) {
                                   fs::rename(there, s.work / "moved");
                                   fs::create_directory(there);
                                   for (const char* file : {"attempt-1.mp4", "attempt-2.mp4",
                                                            "attempt-3.mp4", "out.mp4"}) {
                                       fs::create_symlink(s.input, there / file);
                                   }
                                   s.also_left.push_back(name);
                               } else {
                                   fs::remove(there);
                                   fs::create_symlink(s.input, there);
                                   s.also_left.push_back(name);
                               }
                           }
                       };
                   },
                   0, ""},
        // FUSE refuses a rename that must not replace (EINVAL).
        PromiseRow{"FuseFolder", Needs::Fuse,
                   [](Arrangement& s) {
                       fs::create_directory(s.work / "under");
                       ASSERT_EQ(testing::Run(std::vector<std::string>{"/usr/bin/bindfs",
                                                                       (s.work / "under").string(),
                                                                       s.outdir.string()})
                                     .code,
                                 0);
                       s.mounts.push_back(s.outdir);
                   },
                   0, "out.mp4: "},
        // Closing the terminal.
        PromiseRow{"Sighup", Needs::Nothing, SignalInPass2(SIGHUP), 129, "stopped"},
        // Ctrl-C once hung for ever on a child that ignores SIGTERM.
        PromiseRow{"ChildIgnoresSigterm", Needs::Nothing, SignalInPass2(SIGINT, true), 130,
                   "stopped"},
        // Ctrl-Z pauses the encode with quorvin-fit, and fg lets it go on.
        PromiseRow{"CtrlZPausesTheEncode", Needs::Nothing,
                   [](Arrangement& s) {
                       s.env.merge(SleepInPass2(s.work, false));
                       s.during = [&s](int pid) {
                           const int sleeper = Sleeper(s.work);
                           ::kill(pid, SIGTSTP);
                           EXPECT_TRUE(Becomes(pid, 'T'));
                           EXPECT_TRUE(Becomes(sleeper, 'T')) << "the encode went on";
                           ::kill(pid, SIGCONT);
                           EXPECT_TRUE(Becomes(sleeper, 'S')) << "the encode stays paused";
                           ::kill(pid, SIGTERM);
                       };
                   },
                   143, "stopped"},
        // A run killed with SIGKILL takes its ffmpeg with it, and the next run in that folder
        // removes what it left.
        PromiseRow{"LeftoversOfASigkilledRun", Needs::Nothing,
                   [](Arrangement& s) {
                       std::vector<std::string> argv = s.args;
                       argv.insert(argv.begin(), QUORVIN_FIT_EXE);
                       auto env = s.env;
                       env.merge(SleepInPass2(s.work, false));
                       const int killed = testing::Start(argv, env, s.work / "err-killed");
                       const int sleeper = Sleeper(s.work);
                       ::kill(killed, SIGKILL);
                       EXPECT_EQ(testing::WaitExit(killed), 128 + SIGKILL);
                       EXPECT_TRUE(Becomes(sleeper, 0)) << "ffmpeg outlived quorvin-fit";
                       EXPECT_EQ(Listing(s.outdir).size(), 1U) << "its private folder";
                       EXPECT_EQ(Listing(s.work / "tmp").size(), 1U) << "its private folder";
                   },
                   0, "out.mp4: "},
        // Every attempt once aimed at the cap itself, and all three were a little over it.
        PromiseRow{"ToleranceZero", Needs::Nothing,
                   [](Arrangement& s) {
                       s.args[4] = "100kB";
                       s.args.insert(s.args.end(), {"--tolerance", "0"});
                   },
                   0, "out.mp4: "},
        PromiseRow{"TolerancePointOne", Needs::Nothing,
                   [](Arrangement& s) {
                       s.args[4] = "100kB";
                       s.args.insert(s.args.end(), {"--tolerance", "0.1"});
                   },
                   0, "out.mp4: "},
        PromiseRow{"ToleranceTen", Needs::Nothing,
                   [](Arrangement& s) {
                       s.args[4] = "100kB";
                       s.args.insert(s.args.end(), {"--tolerance", "10"});
                   },
                   0, "out.mp4: "},
        // The messages that help. A full $TMPDIR once showed ffmpeg's failure and no reason. It
        // fills while the audio is made, which ffmpeg ends with success.
        PromiseRow{"FullTmpdirShowsFfmpegsReason", Needs::Root,
                   [](Arrangement& s) { s.Mount("tmpfs", "size=8k", s.tmp); }, 1,
                   "is on a full file system",
                   [](const Arrangement& s) {
                       EXPECT_THAT(s.err, ::testing::HasSubstr("No space left on device"));
                       EXPECT_THAT(s.err, ::testing::HasSubstr("its audio, made first, ends at"));
                   }},
        PromiseRow{"FfmpegKilledBySignal", Needs::Nothing,
                   [](Arrangement& s) {
                       s.env["QUORVIN_FFMPEG"] =
                           FakeFfmpeg(s.work, "case \"$*\" in *'-pass 1'*) kill -KILL $$;; esac\n"
                                              "exec \"$real\" \"$@\"\n")
                               .string();
                   },
                   1, "ffmpeg failed (pass 1, killed by SIGKILL)"},
        PromiseRow{"SpeedCheckedBeforeAnyEncode", Needs::Nothing,
                   [](Arrangement& s) { s.args[6] = "fastest"; }, 2,
                   "--speed for x264 takes ultrafast"},
        // x264 once failed on "width not divisible by 2".
        PromiseRow{"OddPictureSize", Needs::Nothing,
                   [](Arrangement& s) {
                       fs::remove(s.input);
                       testing::MakeClip(FindFfmpeg(), s.input,
                                         "testsrc=size=321x241:rate=25:duration=3,format=yuv420p",
                                         testing::SineSource(3), 3);
                   },
                   0, "out.mp4: "},
        // Cropped to even, a picture one pixel wide once left ffmpeg nothing to encode.
        PromiseRow{"OnePixelPicture", Needs::Nothing,
                   [](Arrangement& s) {
                       fs::remove(s.input);
                       testing::MakeClip(FindFfmpeg(), s.input,
                                         "testsrc=size=1x1:rate=25:duration=3,format=yuv420p",
                                         testing::SineSource(3), 3);
                   },
                   0, "out.mp4: "},
        PromiseRow{"AudioTakesMostOfTheCap", Needs::Nothing,
                   [](Arrangement& s) {
                       s.args[4] = "80kB";
                       s.args.insert(s.args.end(), {"--audio-kbps", "320"});
                   },
                   0, "of the cap, and leaves"},
        PromiseRow{"AudioLeavesNoRoom", Needs::Nothing,
                   [](Arrangement& s) {
                       s.args[4] = "40kB";
                       s.args.insert(s.args.end(), {"--audio-kbps", "320"});
                   },
                   1, "the audio alone takes most of the cap: choose a lower --audio-kbps"},
        PromiseRow{"CapBeyondAnySize", Needs::Nothing, [](Arrangement& s) { s.args[4] = "1000TB"; },
                   1, "beyond any size"},
        PromiseRow{"OutputIsAFolder", Needs::Nothing,
                   [](Arrangement& s) {
                       fs::create_directory(s.output);
                       s.also_left.push_back(s.output.filename().string());
                   },
                   2, "is not a regular file",
                   [](const Arrangement& s) {
                       EXPECT_THAT(s.err, ::testing::Not(::testing::HasSubstr("--force")));
                   }},
        PromiseRow{"X265WithQuoteBackslashAndColonInTmpdir", Needs::Nothing,
                   [](Arrangement& s) {
                       s.tmp = s.work / "it's\\a:b=c";
                       fs::create_directory(s.tmp);
                       s.env["TMPDIR"] = s.tmp.string();
                       s.args[6] = "ultrafast";
                       s.args.insert(s.args.end(), {"--video-codec", "x265"});
                   },
                   0, "out.mp4: "},
        // The encoders run beside OUTPUT, not where TMPDIR was named.
        PromiseRow{"RelativeTmpdir", Needs::Nothing,
                   [](Arrangement& s) {
                       s.env["TMPDIR"] = "tmp";
                       s.wrap = {"/bin/sh", "-c", "cd \"$1\" && shift && exec \"$@\"", "-",
                                 s.work.string()};
                   },
                   0, "out.mp4: "},
        // Its standard error a pipe nobody reads any more: once exit 141 after a good file.
        PromiseRow{"StderrReaderGone", Needs::Nothing,
                   [](Arrangement& s) {
                       s.wrap = {"/bin/bash", "-c",
                                 "\"$@\" 2>&1 >/dev/null | true; exit ${PIPESTATUS[0]}", "-"};
                   },
                   0, ""},
        PromiseRow{"TruncatedInput", Needs::Nothing,
                   [](Arrangement& s) { fs::resize_file(s.input, fs::file_size(s.input) * 2 / 5); },
                   0, "it may be cut short"},
        PromiseRow{"InputNameNotUtf8", Needs::Nothing,
                   [](Arrangement& s) {
                       const fs::path odd = s.work / "in\xff.mkv";
                       fs::rename(s.input, odd);
                       s.input = odd;
                       s.args[0] = odd.string();
                       s.args.insert(s.args.end(), {"--report", (s.work / "r.json").string()});
                   },
                   0, "",
                   [](const Arrangement& s) {
                       const nlohmann::json r = ReportAt(s.work / "r.json");
                       EXPECT_TRUE(r.value("fitted", false));
                       EXPECT_THAT(r.value("input", ""),
                                   ::testing::HasSubstr("in\xEF\xBF\xBD.mkv"));
                   }}),
    quorvin::testing::RowName{});

} // namespace
} // namespace quorvin::fit
