// SPDX-License-Identifier: MIT
// The hive file under what a real machine does to it: read-only files and folders, a full disk,
// links, damage, dead and live locks, a writer killed mid-save and two writers at once.
#include "test_values.h"

#include <quorvin/settings/file_registry.h>
#include <quorvin/settings/hive_text.h>
#include <quorvin/settings/settings.h>
#include <quorvin/settings/user_registry.h>
#include <quorvin/testing/rows.h>

#include <QLockFile>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <ostream>
#include <pwd.h>
#include <random>
#include <set>
#include <sstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace quorvin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kFullKey = testing::kFullSettingsKey;
constexpr uid_t kNobody = 65534;

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::set<std::string> Listing(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

mode_t Mode(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

struct Outcome {
    bool saved = false;
    std::string messages;
    bool could_not_drop_root = false;
    std::string unsynced; // a line "folder errno" for each write reported unsynced
};

Outcome SaveSeven(const std::string& hive, std::int32_t round = 1) {
    Outcome outcome;
    const auto report = [&](const UnsyncedFolder& unsynced) {
        outcome.unsynced += unsynced.folder + " " + std::to_string(unsynced.error) + "\n";
    };
    const AccessorFactory factory = [&] { return std::make_unique<FileRegistry>(hive, report); };
    outcome.saved = SaveSettings(
        round, round + 1, CalcInputs{.LengthMin = 90, .SizeMB = 1400, .PassMode = ModeSinglePass},
        "96", "English", factory, [&](const std::string& m) { outcome.messages += m; });
    return outcome;
}

std::optional<Settings> LoadFrom(const std::string& hive, CalcInputs& inputs,
                                 std::string& messages) {
    const AccessorFactory factory = [&] { return std::make_unique<FileRegistry>(hive); };
    return LoadSettings(inputs, factory, [&](const std::string& m) { messages += m; });
}

// Runs the save in a child without root's power over file modes, as a user would.
Outcome SaveAsUser(const std::string& hive) {
    if (::geteuid() != 0) {
        return SaveSeven(hive);
    }
    int pipe[2];
    if (::pipe(pipe) != 0) {
        return {false, "no pipe", false, ""};
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
            ::_exit(3);
        }
        const Outcome outcome = SaveSeven(hive);
        const std::string report =
            (outcome.saved ? "1" : "0") + outcome.unsynced + '\0' + outcome.messages;
        const ssize_t written = ::write(pipe[1], report.data(), report.size());
        ::_exit(written == static_cast<ssize_t>(report.size()) ? 0 : 4);
    }
    ::close(pipe[1]);
    std::string report;
    char buffer[256];
    for (ssize_t got; (got = ::read(pipe[0], buffer, sizeof buffer)) > 0;) {
        report.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 3) {
        return {false, "", true, ""};
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || report.empty()) {
        return {false, "child failed", false, ""};
    }
    const std::size_t split = report.find('\0');
    if (split == std::string::npos) {
        return {false, "child failed", false, ""};
    }
    return {report[0] == '1', report.substr(split + 1), false, report.substr(1, split - 1)};
}

class HiveFolder : public ::testing::Test {
public:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "hiveXXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_path = pattern;
        folder_path = root_path + "/Varnesso";
        ASSERT_EQ(::mkdir(folder_path.c_str(), 0755), 0);
        hive_path = folder_path + "/Quorvin.reg";
    }
    void TearDown() override {
        for (auto it = mounted.rbegin(); it != mounted.rend(); ++it) {
            ::umount2(it->c_str(), MNT_DETACH);
        }
        ::chmod(folder_path.c_str(), 0755);
        std::error_code ignored;
        fs::remove_all(root_path, ignored);
    }

    // A bind mount of the folder onto itself, read-only; false where mounting is not allowed.
    bool MountReadOnly(const std::string& path) {
        if (::mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            return false;
        }
        mounted.push_back(path);
        return ::mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) ==
               0;
    }

    bool MountTmpfs(const std::string& path, const char* options) {
        if (::mount("tmpfs", path.c_str(), "tmpfs", 0, options) != 0) {
            return false;
        }
        mounted.push_back(path);
        return true;
    }

    void GiveToNobody() {
        if (::geteuid() == 0) {
            ASSERT_EQ(::chown(root_path.c_str(), kNobody, kNobody), 0);
            ASSERT_EQ(::chown(folder_path.c_str(), kNobody, kNobody), 0);
            if (fs::exists(hive_path)) {
                ASSERT_EQ(::chown(hive_path.c_str(), kNobody, kNobody), 0);
            }
        }
    }

    std::string root_path;
    std::string folder_path;
    std::string hive_path;
    std::vector<std::string> mounted;
};

const std::string kExisting =
    "REGEDIT4\r\n; kept\r\n\r\n[HKEY_CURRENT_USER\\Software\\Other]\r\n\"X\"=hex(2):41,00\r\n\r\n"
    "[HKEY_CURRENT_USER\\Software\\Varnesso\\Quorvin]\r\n\"WndPosX\"=dword:00000001\r\n"
    "\"WndPosY\"=dword:00000002\r\n\"Durata\"=dword:0000005a\r\n\"Audio\"=\"128\"\r\n"
    "\"Dimensione\"=dword:000002bc\r\n\"Modalita\"=dword:00000008\r\n"
    "\"Lingua\"=\"Italiano\"\r\n";

struct FailureCase {
    const char* name;
    // Readies the folder for the failure; returns why the row cannot run here, or nothing.
    std::optional<std::string> (*prepare)(HiveFolder& fixture, std::string& hive);
    bool as_user;
    friend void PrintTo(const FailureCase& row, std::ostream* out) { *out << row.name; }
};

class SaveFailure : public HiveFolder, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(SaveFailure, RaisesAndLeavesTheFileAsItWas) {
    std::string hive = hive_path;
    WriteBytes(hive_path, kExisting);
    const std::optional<std::string> skip = GetParam().prepare(*this, hive);
    if (skip) {
        GTEST_SKIP() << *skip;
    }
    const std::string before = fs::is_regular_file(hive) ? ReadBytes(hive) : "";
    const std::set<std::string> listing = Listing(folder_path);

    const auto start = std::chrono::steady_clock::now();
    const Outcome outcome = GetParam().as_user ? SaveAsUser(hive) : SaveSeven(hive);
    // Far more than any of these takes; what it catches is a wait for the lock to come free.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << "waited for nothing";
    if (outcome.could_not_drop_root) {
        GTEST_SKIP() << "cannot become nobody here, and root ignores file modes";
    }
    EXPECT_FALSE(outcome.saved);
    EXPECT_EQ(outcome.messages, "Failed to set data for 'WndPosX'");
    if (!before.empty()) {
        EXPECT_EQ(ReadBytes(hive), before);
    }
    EXPECT_EQ(Listing(folder_path), listing) << "nothing left behind";
}

std::optional<std::string> ReadOnlyFile(HiveFolder& fixture, std::string& hive) {
    ::chmod(hive.c_str(), 0444);
    fixture.GiveToNobody();
    return std::nullopt;
}

std::optional<std::string> ReadOnlyFolder(HiveFolder& fixture, std::string&) {
    fixture.GiveToNobody();
    ::chmod(fixture.folder_path.c_str(), 0555);
    return std::nullopt;
}

std::optional<std::string> ReadOnlyMount(HiveFolder& fixture, std::string&) {
    if (!fixture.MountReadOnly(fixture.folder_path)) {
        return "mounting is not allowed here, so no read-only mount";
    }
    return std::nullopt;
}

std::optional<std::string> FullDisk(HiveFolder& fixture, std::string&) {
    if (!fixture.MountTmpfs(fixture.folder_path, "size=64k,mode=0755")) {
        return "mounting is not allowed here, so no small disk to fill";
    }
    WriteBytes(fixture.hive_path, kExisting);
    const int fd = ::open((fixture.folder_path + "/filler").c_str(), O_WRONLY | O_CREAT, 0600);
    const std::string block(4096, 'x');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    ::close(fd);
    return std::nullopt;
}

std::optional<std::string> FolderInItsPlace(HiveFolder&, std::string& hive) {
    fs::remove(hive);
    ::mkdir(hive.c_str(), 0755);
    WriteBytes(hive + "/inside", "x");
    return std::nullopt;
}

// The folder's place is taken by a file.
std::optional<std::string> FolderCannotBeMade(HiveFolder& fixture, std::string& hive) {
    hive = fixture.hive_path + "/Varnesso/Quorvin.reg";
    return std::nullopt;
}

std::optional<std::string> FifoAtTheLock(HiveFolder&, std::string& hive) {
    ::mkfifo((hive + ".lock").c_str(), 0600);
    return std::nullopt;
}

std::optional<std::string> LinkToAFifoAtTheLock(HiveFolder& fixture, std::string& hive) {
    const std::string fifo = fixture.root_path + "/fifo";
    ::mkfifo(fifo.c_str(), 0600);
    ::symlink(fifo.c_str(), (hive + ".lock").c_str());
    return std::nullopt;
}

std::optional<std::string> DeviceAtTheLock(HiveFolder&, std::string& hive) {
    ::symlink("/dev/null", (hive + ".lock").c_str());
    return std::nullopt;
}

std::optional<std::string> FolderAtTheLock(HiveFolder&, std::string& hive) {
    ::mkdir((hive + ".lock").c_str(), 0700);
    return std::nullopt;
}

// Qt's own lock for removing a stale one is read too, when a stale lock is there.
std::optional<std::string> FifoAtTheRemovalLock(HiveFolder&, std::string& hive) {
    WriteBytes(hive + ".lock", "");
    ::mkfifo((hive + ".lock.rmlock").c_str(), 0600);
    return std::nullopt;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SaveFailure,
    ::testing::Values(FailureCase{"ReadOnlyFile", ReadOnlyFile, true},
                      FailureCase{"ReadOnlyFolder", ReadOnlyFolder, true},
                      FailureCase{"ReadOnlyMount", ReadOnlyMount, false},
                      FailureCase{"FullDisk", FullDisk, false},
                      FailureCase{"FolderWhereTheFileShouldBe", FolderInItsPlace, false},
                      FailureCase{"FolderCannotBeCreated", FolderCannotBeMade, false},
                      FailureCase{"FifoAtTheLock", FifoAtTheLock, false},
                      FailureCase{"LinkToAFifoAtTheLock", LinkToAFifoAtTheLock, false},
                      FailureCase{"DeviceAtTheLock", DeviceAtTheLock, false},
                      FailureCase{"FolderAtTheLock", FolderAtTheLock, false},
                      FailureCase{"FifoAtTheRemovalLock", FifoAtTheRemovalLock, false}),
    quorvin::testing::RowName());

using FileBacking = HiveFolder;

TEST_F(FileBacking, ReadOnlyFileCountsAsMissingKey) {
    WriteBytes(hive_path, kExisting);
    if (::geteuid() == 0) {
        if (!MountReadOnly(folder_path)) {
            GTEST_SKIP() << "mounting is not allowed here, and root ignores file modes";
        }
    } else {
        ::chmod(hive_path.c_str(), 0444);
    }
    CalcInputs inputs;
    std::string messages;
    EXPECT_EQ(LoadFrom(hive_path, inputs, messages), Settings{});
    EXPECT_EQ(inputs, (CalcInputs{.SizeMB = 700, .PassMode = ModeDoublePass}));
    EXPECT_EQ(messages, "");
}

TEST_F(FileBacking, ReadOnlyFolderStillLoads) {
    WriteBytes(hive_path, kExisting);
    ::chmod(folder_path.c_str(), 0555);
    CalcInputs inputs;
    std::string messages;
    EXPECT_EQ(LoadFrom(hive_path, inputs, messages), (Settings{1, 2, "128", "Italiano"}));
    EXPECT_EQ(messages, "");
}

TEST_F(FileBacking, MissingFoldersAreCreatedForTheUserOnly) {
    const mode_t old = ::umask(0);
    const std::string hive = root_path + "/new/Varnesso/Quorvin.reg";
    const Outcome outcome = SaveSeven(hive);
    ::umask(old);
    ASSERT_TRUE(outcome.saved) << outcome.messages;
    EXPECT_EQ(Mode(root_path + "/new"), 0700U);
    EXPECT_EQ(Mode(root_path + "/new/Varnesso"), 0700U);
    EXPECT_EQ(Mode(hive), 0600U);
    EXPECT_EQ(ReadBytes(hive),
              "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\software\\Varnesso\\Quorvin]\r\n"
              "\"WndPosX\"=dword:00000001\r\n\"WndPosY\"=dword:00000002\r\n"
              "\"Durata\"=dword:0000005a\r\n\"Audio\"=\"96\"\r\n\"Dimensione\"=dword:00000578\r\n"
              "\"Modalita\"=dword:00000004\r\n\"Lingua\"=\"English\"\r\n");
    EXPECT_EQ(Listing(root_path + "/new/Varnesso"), std::set<std::string>{"Quorvin.reg"});
}

// A file holding kExisting's values, as SaveSeven(hive, 7) leaves it.
std::string SavedAsRoundSeven(std::string expected) {
    expected.replace(expected.find("dword:00000001"), 14, "dword:00000007");
    expected.replace(expected.find("dword:00000002"), 14, "dword:00000008");
    expected.replace(expected.find("\"128\""), 5, "\"96\"");
    expected.replace(expected.find("dword:000002bc"), 14, "dword:00000578");
    expected.replace(expected.find("Modalita\"=dword:00000008"), 24, "Modalita\"=dword:00000004");
    expected.replace(expected.find("\"Italiano\""), 10, "\"English\"");
    return expected;
}

TEST_F(FileBacking, SaveKeepsEverythingElseAndTheFileMode) {
    WriteBytes(hive_path, kExisting);
    ::chmod(hive_path.c_str(), 0640);
    ASSERT_TRUE(SaveSeven(hive_path, 7).saved);
    EXPECT_EQ(ReadBytes(hive_path), SavedAsRoundSeven(kExisting));
    EXPECT_EQ(Mode(hive_path), 0640U);
}

// What editors and old tools add to a file that is still a good hive.
struct ToleratedCase {
    const char* name;
    std::string bytes;
    friend void PrintTo(const ToleratedCase& row, std::ostream* out) { *out << row.name; }
};

class ToleratedHive : public HiveFolder, public ::testing::WithParamInterface<ToleratedCase> {};

TEST_P(ToleratedHive, LoadsAndIsSavedInPlaceWithoutACopy) {
    WriteBytes(hive_path, GetParam().bytes);
    CalcInputs inputs;
    std::string messages;
    EXPECT_EQ(LoadFrom(hive_path, inputs, messages), (Settings{1, 2, "128", "Italiano"}));
    EXPECT_EQ(messages, "");
    const Outcome outcome = SaveSeven(hive_path, 7);
    ASSERT_TRUE(outcome.saved) << outcome.messages;
    EXPECT_EQ(ReadBytes(hive_path), SavedAsRoundSeven(GetParam().bytes));
    EXPECT_EQ(Listing(folder_path), std::set<std::string>{"Quorvin.reg"}) << "kept as damaged";
}

std::string Inserted(std::string bytes, std::string_view after, std::string_view what) {
    bytes.insert(bytes.find(after) + after.size(), what);
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ToleratedHive,
    ::testing::Values(ToleratedCase{"Utf8ByteOrderMark", "\xEF\xBB\xBF" + kExisting},
                      ToleratedCase{"TrailingCtrlZ", kExisting + "\x1A"},
                      ToleratedCase{"BlankFirstLine", "\r\n" + kExisting},
                      ToleratedCase{"LowerCaseHeader", "regedit4" + kExisting.substr(8)},
                      ToleratedCase{"StrayNul",
                                    Inserted(kExisting, "hex(2):41,00", std::string("\0", 1))},
                      ToleratedCase{"FormFeedLine", Inserted(kExisting, "; kept\r\n", "\f\r\n")}),
    quorvin::testing::RowName());

TEST_F(FileBacking, SymlinkedHiveKeepsItsLink) {
    const std::string target = root_path + "/elsewhere.reg";
    WriteBytes(target, kExisting);
    ASSERT_EQ(::symlink("../elsewhere.reg", hive_path.c_str()), 0);
    ASSERT_TRUE(SaveSeven(hive_path, 5).saved);
    EXPECT_TRUE(fs::is_symlink(hive_path));
    CalcInputs inputs;
    std::string messages;
    EXPECT_EQ(LoadFrom(hive_path, inputs, messages), (Settings{5, 6, "96", "English"}));
    EXPECT_NE(ReadBytes(target).find("[HKEY_CURRENT_USER\\Software\\Other]"), std::string::npos);
    EXPECT_EQ(Listing(folder_path), std::set<std::string>{"Quorvin.reg"});
}

TEST_F(FileBacking, DanglingLinkIsFollowedNotReplaced) {
    ASSERT_EQ(::symlink("../later.reg", hive_path.c_str()), 0);
    ASSERT_TRUE(SaveSeven(hive_path).saved);
    EXPECT_TRUE(fs::is_symlink(hive_path));
    EXPECT_EQ(Mode(root_path + "/later.reg"), 0600U);
}

TEST_F(FileBacking, UnreadableLinesInAGoodFileAreKept) {
    WriteBytes(hive_path, kExisting + "what is this\r\n\"Broken\"=word:xyz\r\n");
    ASSERT_TRUE(SaveSeven(hive_path).saved);
    const std::string after = ReadBytes(hive_path);
    EXPECT_NE(after.find("\r\nwhat is this\r\n\"Broken\"=word:xyz\r\n"), std::string::npos);
    EXPECT_EQ(Listing(folder_path), std::set<std::string>{"Quorvin.reg"});
}

struct DamagedCase {
    const char* name;
    std::string bytes;
    std::optional<Settings> loads; // what the load reads out of it
    friend void PrintTo(const DamagedCase& row, std::ostream* out) { *out << row.name; }
};

class DamagedHive : public HiveFolder, public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(DamagedHive, LoadsWhatItCanAndIsKeptBeforeTheSave) {
    WriteBytes(hive_path, GetParam().bytes);
    CalcInputs inputs;
    std::string messages;
    EXPECT_EQ(LoadFrom(hive_path, inputs, messages), GetParam().loads);
    EXPECT_EQ(messages, "");

    ASSERT_TRUE(SaveSeven(hive_path, 3).saved);
    ASSERT_TRUE(SaveSeven(hive_path, 4).saved);
    std::vector<std::string> kept;
    for (const std::string& name : Listing(folder_path)) {
        if (name.starts_with("Quorvin.reg.damaged-")) {
            kept.push_back(name);
        }
    }
    ASSERT_EQ(kept.size(), 1U) << "kept once, beside the new file";
    EXPECT_EQ(ReadBytes(folder_path + "/" + kept[0]), GetParam().bytes);
    EXPECT_EQ(Mode(folder_path + "/" + kept[0]), 0600U);
    EXPECT_EQ(Listing(folder_path).size(), 2U);
    EXPECT_EQ(LoadFrom(hive_path, inputs, messages), (Settings{4, 5, "96", "English"}));
}

std::string Junk() {
    std::mt19937 random(7);
    std::string bytes;
    for (int i = 0; i < 3000; ++i) {
        bytes.push_back(static_cast<char>(random() & 0xFF));
    }
    return bytes;
}

const Settings kStoredInExisting{1, 2, "128", "Italiano"};

INSTANTIATE_TEST_SUITE_P(
    Rows, DamagedHive,
    ::testing::Values(
        DamagedCase{"NoHeader", "[HKEY_CURRENT_USER\\software\\Varnesso\\Quorvin\r\nhello\r\n",
                    Settings{}},
        DamagedCase{"BinaryJunk", Junk(), Settings{}},
        DamagedCase{"JunkAfterAGoodSection", kExisting + std::string("\0\0\x01\x02", 4),
                    kStoredInExisting},
        DamagedCase{"CutOffInTheSection", kExisting.substr(0, 90), Settings{}},
        DamagedCase{"CutOffInTheLastValue", kExisting.substr(0, kExisting.size() - 6),
                    kStoredInExisting},
        DamagedCase{"OddUnicodeLength", std::string("\xFF\xFEW\0i\0n", 7), Settings{}}),
    quorvin::testing::RowName());

struct StaleLockCase {
    const char* name;
    void (*leave)(const std::string& lock_path);
    friend void PrintTo(const StaleLockCase& row, std::ostream* out) { *out << row.name; }
};

class StaleLock : public HiveFolder, public ::testing::WithParamInterface<StaleLockCase> {};

TEST_P(StaleLock, NeitherStartNorSaveWaitsForIt) {
    WriteBytes(hive_path, kExisting);
    GetParam().leave(hive_path + ".lock");
    ASSERT_TRUE(fs::exists(hive_path + ".lock"));

    const auto start = std::chrono::steady_clock::now();
    CalcInputs inputs;
    std::string messages;
    EXPECT_EQ(LoadFrom(hive_path, inputs, messages), kStoredInExisting);
    const auto loaded = std::chrono::steady_clock::now();
    const Outcome outcome = SaveSeven(hive_path, 9);
    const auto saved = std::chrono::steady_clock::now();
    EXPECT_TRUE(outcome.saved) << outcome.messages;
    const auto ms = [](auto d) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
    };
    RecordProperty("load_ms", std::to_string(ms(loaded - start)));
    RecordProperty("save_ms", std::to_string(ms(saved - loaded)));
    std::printf("stale lock (%s): load %lld ms, save %lld ms\n", GetParam().name,
                static_cast<long long>(ms(loaded - start)),
                static_cast<long long>(ms(saved - loaded)));
    // Generous bounds: the design figure is a second, a slow machine must not fail the test.
    EXPECT_LT(saved - start, 5s);
    EXPECT_EQ(Listing(folder_path), std::set<std::string>{"Quorvin.reg"});
}

void LockOfADeadProcess(const std::string& lock_path) {
    const pid_t child = ::fork();
    if (child == 0) {
        QLockFile lock(QString::fromStdString(lock_path));
        ::_exit(lock.tryLock(0) ? 0 : 1); // dies holding it
    }
    int status = 0;
    ::waitpid(child, &status, 0);
}

// Died between creating the lock and writing its owner into it.
void EmptyLockFile(const std::string& lock_path) {
    WriteBytes(lock_path, "");
}

void GarbledLockFile(const std::string& lock_path) {
    WriteBytes(lock_path, "\x01\x02garbage");
}

// Died while making the lock that guards the removal of another dead process's lock.
void DeadProcessAndHalfMadeRemovalLock(const std::string& lock_path) {
    LockOfADeadProcess(lock_path);
    WriteBytes(lock_path + ".rmlock", "");
}

INSTANTIATE_TEST_SUITE_P(Rows, StaleLock,
                         ::testing::Values(StaleLockCase{"DeadProcess", LockOfADeadProcess},
                                           StaleLockCase{"EmptyFile", EmptyLockFile},
                                           StaleLockCase{"GarbledFile", GarbledLockFile},
                                           StaleLockCase{"DeadProcessAndEmptyRemovalLock",
                                                         DeadProcessAndHalfMadeRemovalLock}),
                         quorvin::testing::RowName());

TEST_F(FileBacking, LiveLockMakesTheSaveFailWithoutTouchingTheFile) {
    WriteBytes(hive_path, kExisting);
    QLockFile held(QString::fromStdString(hive_path + ".lock"));
    ASSERT_TRUE(held.tryLock(0));
    const Outcome outcome = SaveSeven(hive_path);
    EXPECT_FALSE(outcome.saved);
    EXPECT_EQ(outcome.messages, "Failed to set data for 'WndPosX'");
    EXPECT_EQ(ReadBytes(hive_path), kExisting);
}

TEST_F(FileBacking, OddThingsAtTheTemporaryNamesNeitherBlockNorStopTheSave) {
    WriteBytes(hive_path, kExisting);
    const std::string first = hive_path + ".saving-" + std::to_string(::getpid()) + "-0";
    ASSERT_EQ(::mkfifo(first.c_str(), 0600), 0);
    ASSERT_EQ(::mkdir((hive_path + ".saving-" + std::to_string(::getpid()) + "-1").c_str(), 0700),
              0);
    const Outcome outcome = SaveSeven(hive_path, 7);
    ASSERT_TRUE(outcome.saved) << outcome.messages;
    EXPECT_EQ(ReadBytes(hive_path), SavedAsRoundSeven(kExisting));
}

// Write and enter, but no read: the folder cannot be opened to sync it once the value is in.
// The store reports it for each value and says nothing itself: the program says it.
TEST_F(FileBacking, FolderThatCannotBeSyncedStillSavesAndIsReported) {
    WriteBytes(hive_path, kExisting);
    GiveToNobody();
    ASSERT_EQ(::chmod(folder_path.c_str(), 0300), 0);
    // Standard error, which the saving child shares, to show that the store writes nothing there.
    const std::string said = root_path + "/stderr";
    const int saved = ::dup(2);
    const int file = ::open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(file, 0);
    std::fflush(stderr);
    ::dup2(file, 2);
    const Outcome outcome = SaveAsUser(hive_path);
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    ::close(file);
    if (outcome.could_not_drop_root) {
        GTEST_SKIP() << "cannot become nobody here, and root reads any folder";
    }
    EXPECT_TRUE(outcome.saved) << outcome.messages;
    EXPECT_EQ(outcome.messages, "");
    std::string every_value;
    for (std::size_t value = 0; value < value_names::kSaveOrder.size(); ++value) {
        every_value += folder_path + " " + std::to_string(EACCES) + "\n";
    }
    EXPECT_EQ(outcome.unsynced, every_value);
    EXPECT_EQ(ReadBytes(said), "");
    ::chmod(folder_path.c_str(), 0755);
    CalcInputs inputs;
    std::string messages;
    EXPECT_EQ(LoadFrom(hive_path, inputs, messages), (Settings{1, 2, "96", "English"}));
}

struct Owned {
    uid_t uid;
    gid_t gid;
    friend bool operator==(const Owned&, const Owned&) = default;
};

Owned OwnerOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return {info.st_uid, info.st_gid};
}

// The save helper, once, under setpriv with its arguments; its exit status and what it said.
std::pair<int, std::string> SaveUnderSetpriv(const std::vector<std::string>& options,
                                             const std::string& hive) {
    std::string command = "setpriv";
    for (const std::string& option : options) {
        command += " " + option;
    }
    command += std::string(" -- ") + QUORVIN_SAVE_LOOP + " once '" + hive + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string said;
    char buffer[256];
    while (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        said += buffer;
    }
    const int status = pipe == nullptr ? -1 : ::pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, said};
}

class RootOnAUsersFile : public HiveFolder {
public:
    void SetUp() override {
        HiveFolder::SetUp();
        if (::geteuid() != 0) {
            GTEST_SKIP() << "only root can save into another user's file";
        }
        if (std::system("setpriv --help >/dev/null 2>&1") != 0) {
            GTEST_SKIP() << "setpriv is not installed";
        }
        WriteBytes(hive_path, kExisting);
        ::chmod(hive_path.c_str(), 0644);
        GiveToNobody();
    }
};

TEST_F(RootOnAUsersFile, KeepsItsOwnerAndGroupAndTheUserCanStillSave) {
    ASSERT_TRUE(SaveSeven(hive_path, 7).saved);
    EXPECT_EQ(OwnerOf(hive_path), (Owned{kNobody, kNobody}));
    EXPECT_EQ(Mode(hive_path), 0644U);
    EXPECT_EQ(ReadBytes(hive_path), SavedAsRoundSeven(kExisting));
    const auto [status, said] =
        SaveUnderSetpriv({"--reuid=65534", "--regid=65534", "--clear-groups"}, hive_path);
    EXPECT_EQ(status, 0) << said;
    EXPECT_EQ(OwnerOf(hive_path), (Owned{kNobody, kNobody}));
}

TEST_F(RootOnAUsersFile, RefusesWhereItCannotKeepTheOwner) {
    const auto [status, said] =
        SaveUnderSetpriv({"--inh-caps=-chown", "--bounding-set=-chown"}, hive_path);
    if (status == 127 || said.find("setpriv:") != std::string::npos) {
        GTEST_SKIP() << "setpriv cannot drop capabilities here: " << said;
    }
    EXPECT_EQ(status, 1);
    EXPECT_EQ(said, "Failed to set data for 'WndPosX'\n");
    EXPECT_EQ(ReadBytes(hive_path), kExisting);
    EXPECT_EQ(OwnerOf(hive_path), (Owned{kNobody, kNobody}));
    EXPECT_EQ(Listing(folder_path), std::set<std::string>{"Quorvin.reg"});
}

TEST_F(RootOnAUsersFile, NewFileInTheUsersFolderIsTheUsers) {
    fs::remove(hive_path);
    ASSERT_TRUE(SaveSeven(hive_path).saved);
    EXPECT_EQ(OwnerOf(hive_path), (Owned{kNobody, kNobody}));
    EXPECT_EQ(Mode(hive_path), 0600U);
}

pid_t Spawn(const std::vector<std::string>& arguments) {
    const pid_t child = ::fork();
    if (child == 0) {
        std::vector<char*> argv;
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return child;
}

// The round each of the seven values holds, in the order the save writes them.
std::optional<std::vector<long>> Rounds(const hive::HiveText& text) {
    std::vector<long> rounds;
    for (const std::string_view name : value_names::kSaveOrder) {
        const std::optional<RegistryValue> value = hive::FindValue(text, kFullKey, name);
        if (!value) {
            return std::nullopt;
        }
        if (value->type == RegSz) {
            rounds.push_back(std::stol(value->data.substr(1)));
        } else {
            rounds.push_back(static_cast<std::int32_t>(DwordFromBytes(value->data)));
        }
    }
    return rounds;
}

// Other writers one after another, longer in all than one holder may keep the lock: a waiter
// waits its turn instead of giving up at a fixed time.
TEST_F(FileBacking, WaiterOutlastsAQueueOfWriters) {
    WriteBytes(hive_path, kExisting);
    const pid_t holder = Spawn({QUORVIN_SAVE_LOOP, "hold", hive_path, "3", "2000"});
    while (!fs::exists(hive_path + ".lock")) {
        std::this_thread::sleep_for(1ms);
    }
    const Outcome outcome = SaveSeven(hive_path, 7);
    EXPECT_TRUE(outcome.saved) << outcome.messages;
    ::waitpid(holder, nullptr, 0);
    EXPECT_EQ(ReadBytes(hive_path), SavedAsRoundSeven(kExisting));
}

TEST_F(FileBacking, KilledWhileSavingLeavesOldOrNewValues) {
    hive::HiveText seeded_text = hive::ParseHive(kExisting);
    for (const char* name : {"WndPosX", "WndPosY", "Durata", "Dimensione", "Modalita"}) {
        hive::SetValue(seeded_text, kFullKey, name, {RegDword, DwordBytes(0)});
    }
    hive::SetValue(seeded_text, kFullKey, "Audio", {RegSz, std::string("a0", 3)});
    hive::SetValue(seeded_text, kFullKey, "Lingua", {RegSz, std::string("l0", 3)});
    const std::string seeded = hive::WriteHive(seeded_text);
    WriteBytes(hive_path, seeded);
    const std::vector<hive::HiveKeyValues> others = [&] {
        std::vector<hive::HiveKeyValues> all = hive::AllValues(hive::ParseHive(seeded));
        all.pop_back();
        return all;
    }();

    std::vector<long> previous = *Rounds(hive::ParseHive(seeded));
    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    int torn = 0;
    for (int kill = 0; kill < 30; ++kill) {
        const long start = previous[0] + 1;
        const pid_t child =
            Spawn({QUORVIN_SAVE_LOOP, "settings", hive_path, std::to_string(start)});
        std::this_thread::sleep_for(std::chrono::microseconds(2000 + random() % 40000));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saver stopped by itself";

        const hive::HiveText text = hive::ParseHive(ReadBytes(hive_path));
        ASSERT_FALSE(text.damaged);
        std::vector<hive::HiveKeyValues> now = hive::AllValues(text);
        ASSERT_EQ(now.size(), others.size() + 1);
        for (std::size_t k = 0; k < others.size(); ++k) {
            EXPECT_EQ(now[k].key, others[k].key);
            EXPECT_EQ(now[k].values, others[k].values);
        }
        const std::optional<std::vector<long>> rounds = Rounds(text);
        ASSERT_TRUE(rounds);
        for (std::size_t i = 0; i < rounds->size(); ++i) {
            EXPECT_TRUE((*rounds)[i] == previous[i] || (*rounds)[i] >= start)
                << "value " << i << " is neither old nor new";
            if (i > 0) {
                EXPECT_LE((*rounds)[i], (*rounds)[i - 1]) << "a later value ran ahead";
            }
        }
        torn += (*rounds)[0] != (*rounds)[6];
        previous = *rounds;
        for (const std::string& name : Listing(folder_path)) {
            // A kill may leave the lock (or the lock's own lock) and one temporary file.
            EXPECT_TRUE(name == "Quorvin.reg" || name.starts_with("Quorvin.reg.lock") ||
                        name.starts_with("Quorvin.reg.saving-"))
                << "left behind: " << name;
        }
    }
    // The next save clears what the killed ones left.
    ASSERT_TRUE(SaveSeven(hive_path).saved);
    for (const std::string& name : Listing(folder_path)) {
        EXPECT_FALSE(name.starts_with("Quorvin.reg.saving-")) << "still there: " << name;
    }
    std::printf("30 kills, %d in the middle of a save, last round %ld\n", torn, previous[0]);
}

TEST_F(FileBacking, TwoWritersLoseNothing) {
    WriteBytes(hive_path, kExisting);
    constexpr int kEach = 60;
    const pid_t first = Spawn({QUORVIN_SAVE_LOOP, "values", hive_path, "A", std::to_string(kEach)});
    const pid_t second =
        Spawn({QUORVIN_SAVE_LOOP, "values", hive_path, "B", std::to_string(kEach)});
    int running = 2;
    int looks = 0;
    while (running > 0) {
        const hive::HiveText text = hive::ParseHive(ReadBytes(hive_path));
        ASSERT_FALSE(text.damaged) << "a reader saw a torn file";
        ++looks;
        for (const pid_t child : {first, second}) {
            int status = 0;
            if (::waitpid(child, &status, WNOHANG) == child) {
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
                --running;
            }
        }
    }
    const hive::HiveText text = hive::ParseHive(ReadBytes(hive_path));
    for (const char* tag : {"A", "B"}) {
        for (int i = 0; i < kEach; ++i) {
            const std::string name = std::string(tag) + "_" + std::to_string(i);
            EXPECT_TRUE(hive::FindValue(text, kFullKey, name)) << name << " was lost";
        }
    }
    EXPECT_EQ(hive::FindValue(text, "HKEY_CURRENT_USER\\Software\\Other", "X"),
              (RegistryValue{RegExpandSz, std::string("A\0", 2)}));
    EXPECT_EQ(hive::FindValue(text, kFullKey, "Lingua"),
              (RegistryValue{RegSz, std::string("Italiano") + '\0'}));
    std::printf("two writers, %d values, %d looks by a reader\n", 2 * kEach, looks);
}

struct PathCase {
    const char* name;
    std::optional<std::string> config;
    std::string expected; // empty: under the home folder of the user database
    std::string home = "/home/someone";
    friend void PrintTo(const PathCase& row, std::ostream* out) { *out << row.name; }
};

class HivePath : public ::testing::TestWithParam<PathCase> {
protected:
    void SetUp() override {
        if (const char* value = std::getenv("XDG_CONFIG_HOME")) {
            saved_ = value;
        }
        if (const char* value = std::getenv("HOME")) {
            home_ = value;
        }
    }
    void TearDown() override {
        if (saved_) {
            ::setenv("XDG_CONFIG_HOME", saved_->c_str(), 1);
        } else {
            ::unsetenv("XDG_CONFIG_HOME");
        }
        if (home_) {
            ::setenv("HOME", home_->c_str(), 1);
        }
    }

private:
    std::optional<std::string> saved_;
    std::optional<std::string> home_;
};

TEST_P(HivePath, FollowsTheUsersConfigFolder) {
    if (GetParam().config) {
        ::setenv("XDG_CONFIG_HOME", GetParam().config->c_str(), 1);
    } else {
        ::unsetenv("XDG_CONFIG_HOME");
    }
    ::setenv("HOME", GetParam().home.c_str(), 1);
    const std::string expected =
        GetParam().expected.empty()
            ? std::string(::getpwuid(::getuid())->pw_dir) + "/.config/Varnesso/Quorvin.reg"
            : GetParam().expected;
    EXPECT_EQ(FileRegistry::DefaultHivePath(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, HivePath,
    ::testing::Values(
        PathCase{"ConfigHomeSet", "/tmp/cfg", "/tmp/cfg/Varnesso/Quorvin.reg"},
        PathCase{"ConfigHomeUnset", std::nullopt, "/home/someone/.config/Varnesso/Quorvin.reg"},
        PathCase{"ConfigHomeEmpty", "", "/home/someone/.config/Varnesso/Quorvin.reg"},
        PathCase{"ConfigHomeRelative", "cfg", "/home/someone/.config/Varnesso/Quorvin.reg"},
        PathCase{"HomeRelative", std::nullopt, "", "home/someone"},
        PathCase{"ConfigHomeAndHomeRelative", "cfg", "", "someone"},
        PathCase{"HomeEmpty", std::nullopt, "", ""},
        PathCase{"RelativeHomeButConfigHomeSet", "/tmp/cfg", "/tmp/cfg/Varnesso/Quorvin.reg",
                 "someone"}),
    quorvin::testing::RowName());

TEST_F(FileBacking, UserRegistryUsesTheConfigFolder) {
    const char* old = std::getenv("XDG_CONFIG_HOME");
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("XDG_CONFIG_HOME", root_path.c_str(), 1);
    const AccessorFactory factory =
        UserRegistry([](const UnsyncedFolder& unsynced) { ADD_FAILURE() << unsynced.folder; });
    if (saved) {
        ::setenv("XDG_CONFIG_HOME", saved->c_str(), 1);
    } else {
        ::unsetenv("XDG_CONFIG_HOME");
    }
    const auto fail = [](const std::string& m) { FAIL() << m; };
    ASSERT_TRUE(SaveSettings(
        3, 4,
        CalcInputs{.LengthMin = 1, .LastLengthMin = 1, .SizeMB = 2, .LastSizeMB = 2, .PassMode = 8},
        "8", "English", factory, fail));
    CalcInputs inputs;
    EXPECT_EQ(LoadSettings(inputs, factory, fail), (Settings{3, 4, "8", "English"}));
    EXPECT_TRUE(fs::is_regular_file(hive_path));
}

} // namespace
} // namespace quorvin
