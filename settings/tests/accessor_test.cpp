// SPDX-License-Identifier: MIT
// The read and write rules, the same on every backing this build has.
#include "test_values.h"

#include <quorvin/settings/hive_text.h>
#include <quorvin/settings/settings.h>
#include <quorvin/testing/rows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <variant>

#ifdef _WIN32
#include <quorvin/settings/windows_registry.h>

#include <windows.h>
#else
#include <quorvin/settings/file_registry.h>

#include <cstdlib>
#endif

namespace quorvin {
namespace {

using testing::Dword;
using testing::Sz;

constexpr std::string_view kKey = SettingsKeyPath;

// Puts raw typed values into a key, then hands out accessors on it.
class Backing {
public:
    virtual ~Backing() = default;
    virtual std::string Key() const { return std::string(kKey); }
    virtual void Put(std::string_view name, const RegistryValue& value) = 0;
    virtual std::unique_ptr<RegistryAccessor> Make() = 0;
};

class MemoryBacking : public Backing {
public:
    void Put(std::string_view name, const RegistryValue& value) override {
        (*hive_)[std::string(kKey)].values[std::string(name)] = value;
    }
    std::unique_ptr<RegistryAccessor> Make() override {
        return std::make_unique<MemoryRegistry>(hive_);
    }

private:
    std::shared_ptr<MemoryRegistry::Hive> hive_ = std::make_shared<MemoryRegistry::Hive>();
};

#ifdef _WIN32
// A scratch key of its own, so that the user's own settings are never touched.
class WindowsBacking : public Backing {
public:
    WindowsBacking()
        : key_("software\\Varnesso\\QuorvinTest" + std::to_string(GetCurrentProcessId())) {}
    ~WindowsBacking() override { RegDeleteTreeA(HKEY_CURRENT_USER, key_.c_str()); }
    WindowsBacking(const WindowsBacking&) = delete;
    WindowsBacking& operator=(const WindowsBacking&) = delete;

    std::string Key() const override { return key_; }
    void Put(std::string_view name, const RegistryValue& value) override {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, key_.c_str(), 0, nullptr,
                                  REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        EXPECT_EQ(RegSetValueExA(key, std::string(name).c_str(), 0, value.type,
                                 reinterpret_cast<const BYTE*>(value.data.data()),
                                 static_cast<DWORD>(value.data.size())),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
    std::unique_ptr<RegistryAccessor> Make() override {
        return std::make_unique<WindowsRegistry>();
    }

private:
    std::string key_;
};
#else
class FileBacking : public Backing {
public:
    FileBacking() {
        std::string pattern = (std::filesystem::temp_directory_path() / "accessorXXXXXX").string();
        folder_ = ::mkdtemp(pattern.data());
        path_ = folder_ + "/Quorvin.reg";
    }
    ~FileBacking() override { std::filesystem::remove_all(folder_); }
    FileBacking(const FileBacking&) = delete;
    FileBacking& operator=(const FileBacking&) = delete;

    void Put(std::string_view name, const RegistryValue& value) override {
        hive::SetValue(hive_, testing::kFullSettingsKey, name, value);
        std::ofstream(path_, std::ios::binary) << hive::WriteHive(hive_);
    }
    std::unique_ptr<RegistryAccessor> Make() override {
        return std::make_unique<FileRegistry>(path_);
    }

private:
    std::string folder_;
    std::string path_;
    hive::HiveText hive_ = hive::NewHive();
};
#endif

struct BackingKind {
    const char* name;
    std::function<std::unique_ptr<Backing>()> make;
    friend void PrintTo(const BackingKind& row, std::ostream* out) { *out << row.name; }
};

// A read's failure, with its message.
struct Fails {
    std::string message;
    friend bool operator==(const Fails&, const Fails&) = default;
};

using Outcome = std::variant<std::int32_t, std::string, Fails>; // a number, a text or a failure

// One value as stored (or none) and what reading it gives.
struct ReadCase {
    const char* name;
    std::optional<RegistryValue> stored;
    Outcome outcome;
    friend void PrintTo(const ReadCase& row, std::ostream* out) { *out << row.name; }
};

// The read gives the row's outcome: its value, or its failure with the message.
template <typename Read>
void ExpectOutcome(const Read& read, const Outcome& outcome) {
    if (const Fails* failure = std::get_if<Fails>(&outcome)) {
        EXPECT_THAT(
            read, ::testing::ThrowsMessage<ERegistryException>(::testing::StrEq(failure->message)));
    } else {
        EXPECT_EQ(Outcome(read()), outcome);
    }
}

using IntegerCase = ReadCase;
using StringCase = ReadCase;

// The key holds another value beside the one read, so that a read of the wrong one shows.
std::unique_ptr<RegistryAccessor> OpenHolding(Backing& backing,
                                              const std::optional<RegistryValue>& stored) {
    backing.Put("Other", Dword(1));
    if (stored) {
        backing.Put("V", *stored);
    }
    std::unique_ptr<RegistryAccessor> registry = backing.Make();
    EXPECT_TRUE(registry->KeyExists(backing.Key()));
    EXPECT_TRUE(registry->OpenKeyReadOnly(backing.Key()));
    return registry;
}

class ReadInteger : public ::testing::TestWithParam<std::tuple<BackingKind, IntegerCase>> {};

TEST_P(ReadInteger, FollowsTheTypeRules) {
    const auto& [kind, row] = GetParam();
    const std::unique_ptr<Backing> backing = kind.make();
    const std::unique_ptr<RegistryAccessor> registry = OpenHolding(*backing, row.stored);
    ExpectOutcome([&] { return registry->ReadInteger("v"); }, row.outcome);
}

const BackingKind kBackings[] = {
    {"Memory", [] { return std::make_unique<MemoryBacking>(); }},
#ifndef _WIN32
    {"File", [] { return std::make_unique<FileBacking>(); }},
#else
    {"Windows", [] { return std::make_unique<WindowsBacking>(); }},
#endif
};

INSTANTIATE_TEST_SUITE_P(
    Rows, ReadInteger,
    ::testing::Combine(
        ::testing::ValuesIn(kBackings),
        ::testing::Values(
            IntegerCase{"Dword", Dword(0xFFFFFF9C), -100},
            IntegerCase{"ShortDwordIsZeroFilled", RegistryValue{RegDword, "\x07"}, 7},
            IntegerCase{"Missing", std::nullopt, Fails{"Failed to get data for 'v'"}},
            IntegerCase{"StringThatFits", RegistryValue{RegSz, std::string("123\0", 4)},
                        Fails{"Invalid data type for 'v'"}},
            IntegerCase{"StringTooLong", RegistryValue{RegSz, std::string("1234\0", 5)},
                        Fails{"Failed to get data for 'v'"}},
            IntegerCase{"BinaryOfFourBytes", RegistryValue{RegBinary, "\x01\x02\x03\x04"},
                        Fails{"Invalid data type for 'v'"}},
            IntegerCase{"LongDword", RegistryValue{RegDword, "\x01\x02\x03\x04\x05"},
                        Fails{"Failed to get data for 'v'"}},
            IntegerCase{"Qword", RegistryValue{RegQword, std::string(8, '\0')},
                        Fails{"Failed to get data for 'v'"}})),
    quorvin::testing::RowName());

class ReadString : public ::testing::TestWithParam<std::tuple<BackingKind, StringCase>> {};

TEST_P(ReadString, FollowsTheTypeRules) {
    const auto& [kind, row] = GetParam();
    const std::unique_ptr<Backing> backing = kind.make();
    const std::unique_ptr<RegistryAccessor> registry = OpenHolding(*backing, row.stored);
    ExpectOutcome([&] { return registry->ReadString("v"); }, row.outcome);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ReadString,
    ::testing::Combine(
        ::testing::ValuesIn(kBackings),
        ::testing::Values(
            StringCase{"Plain", RegistryValue{RegSz, std::string("128\0", 4)}, "128"},
            StringCase{"UpToFirstNul", RegistryValue{RegSz, std::string("12\08\0", 5)}, "12"},
            StringCase{"WithoutNul", RegistryValue{RegSz, "96"}, "96"},
            StringCase{"ExpandNotExpanded", RegistryValue{RegExpandSz, std::string("%TEMP%\0", 7)},
                       "%TEMP%"},
            StringCase{"Missing", std::nullopt, ""},
            StringCase{"EmptyOfAnyType", RegistryValue{RegDword, ""}, ""},
            StringCase{"HighBytesAsStored", RegistryValue{RegSz, std::string("\xE0\x80\xFF\0", 4)},
                       "\xE0\x80\xFF"},
            StringCase{"Dword", Dword(128), Fails{"Invalid data type for 'v'"}},
            StringCase{"MultiString", RegistryValue{RegMultiSz, std::string("a\0\0", 3)},
                       Fails{"Invalid data type for 'v'"}})),
    quorvin::testing::RowName());

class Writes : public ::testing::TestWithParam<BackingKind> {};

TEST_P(Writes, StoreTypeAndBytesAndKeepOtherValues) {
    const std::unique_ptr<Backing> backing = GetParam().make();
    backing->Put("Other", RegistryValue{RegMultiSz, std::string("x\0\0", 3)});
    {
        const std::unique_ptr<RegistryAccessor> registry = backing->Make();
        ASSERT_TRUE(registry->OpenKey(backing->Key()));
        registry->WriteInteger("Int", -2);
        registry->WriteString("Str", "a\"\\;[=] \xE8");
        registry->WriteString("Empty", "");
        registry->CloseKey();
        // Closed: no more writes.
        EXPECT_THROW(registry->WriteInteger("Int", 3), ERegistryException);
    }
    const std::unique_ptr<RegistryAccessor> registry = backing->Make();
    ASSERT_TRUE(registry->OpenKeyReadOnly(backing->Key()));
    EXPECT_EQ(registry->ReadInteger("INT"), -2);
    EXPECT_EQ(registry->ReadString("str"), "a\"\\;[=] \xE8");
    EXPECT_EQ(registry->ReadString("Empty"), "");
    EXPECT_THROW(registry->ReadInteger("Str"), ERegistryException);
    EXPECT_THROW(registry->ReadString("Other"), ERegistryException);
    // A read-only open writes nothing.
    EXPECT_THROW(registry->WriteInteger("Int", 3), ERegistryException);
}

TEST_P(Writes, OpenCreatesAMissingKey) {
    const std::unique_ptr<Backing> backing = GetParam().make();
    const std::unique_ptr<RegistryAccessor> registry = backing->Make();
    const std::string key = backing->Key() + "\\Nothing";
    EXPECT_FALSE(registry->KeyExists(key));
    EXPECT_FALSE(registry->OpenKeyReadOnly(key));
    ASSERT_TRUE(registry->OpenKey(key));
    registry->CloseKey();
    std::string shouted = key;
    for (char& c : shouted) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    EXPECT_TRUE(registry->KeyExists(shouted));
}

INSTANTIATE_TEST_SUITE_P(Rows, Writes, ::testing::ValuesIn(kBackings), quorvin::testing::RowName());

} // namespace
} // namespace quorvin
