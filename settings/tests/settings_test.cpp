// SPDX-License-Identifier: MIT
#include "test_values.h"

#include <quorvin/settings/settings.h>
#include <quorvin/testing/rows.h>

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#ifdef _WIN32
#include <quorvin/settings/windows_registry.h>

#include <windows.h>
#endif

namespace quorvin {
namespace {

using testing::Dword;
using testing::Sz;

using Values = std::map<std::string, RegistryValue, RegistryNameLess>;

Values Stored(std::int32_t x, std::int32_t y, std::int32_t length, std::string_view audio,
              std::int32_t size, std::int32_t mode, std::string_view language) {
    return {{"WndPosX", Dword(x)},   {"WndPosY", Dword(y)},       {"Durata", Dword(length)},
            {"Audio", Sz(audio)},    {"Dimensione", Dword(size)}, {"Modalita", Dword(mode)},
            {"Lingua", Sz(language)}};
}

Values With(Values values, const std::string& name, std::optional<RegistryValue> value) {
    if (value) {
        values[name] = *value;
    } else {
        values.erase(name);
    }
    return values;
}

// The memory hive, with every operation written down, failing its writes from the Nth on.
class RecordingRegistry : public MemoryRegistry {
public:
    RecordingRegistry(std::shared_ptr<Hive> hive, std::vector<std::string>& log, int fail_from)
        : MemoryRegistry(std::move(hive)), log_(log), failFrom_(fail_from) {}

protected:
    std::optional<RegistryValue> QueryValue(std::string_view name) override {
        log_.push_back("read " + std::string(name));
        return MemoryRegistry::QueryValue(name);
    }
    bool SetValue(std::string_view name, const RegistryValue& value) override {
        log_.push_back("write " + std::string(name));
        return ++writes_ < failFrom_ && MemoryRegistry::SetValue(name, value);
    }

private:
    std::vector<std::string>& log_;
    int failFrom_;
    int writes_ = 0;
};

constexpr std::string_view kKey = SettingsKeyPath;
// What the window's record holds before the load, so that what the load leaves is visible.
constexpr CalcInputs kBefore{.LengthMin = 55,
                             .LastLengthMin = 56,
                             .AudioKbps = 57,
                             .SizeMB = 58,
                             .LastSizeMB = 59,
                             .PassMode = 60};

struct LoadCase {
    const char* name;
    std::optional<Values> key; // nothing: no key at all
    bool full_access;
    std::optional<Settings> settings;
    CalcInputs inputs;
    std::vector<std::string> messages;
    friend void PrintTo(const LoadCase& row, std::ostream* os) { *os << row.name; }
};

class Load : public ::testing::TestWithParam<LoadCase> {};

TEST_P(Load, FollowsTheStoredValues) {
    const LoadCase& row = GetParam();
    auto hive = std::make_shared<MemoryRegistry::Hive>();
    if (row.key) {
        (*hive)[std::string(kKey)] = {*row.key, row.full_access};
    }
    const MemoryRegistry::Hive before = *hive;
    std::vector<std::string> log;
    const AccessorFactory factory = [&] {
        return std::make_unique<RecordingRegistry>(hive, log, 1000);
    };
    std::vector<std::string> messages;
    CalcInputs inputs = kBefore;
    EXPECT_EQ(LoadSettings(inputs, factory, [&](const std::string& m) { messages.push_back(m); }),
              row.settings);
    EXPECT_EQ(inputs, row.inputs);
    EXPECT_EQ(messages, row.messages);
    EXPECT_EQ(hive->size(), before.size()) << "a load never creates the key";
    for (const std::string& entry : log) {
        EXPECT_FALSE(entry.starts_with("write")) << entry;
    }
    if (!row.full_access || !row.key) {
        EXPECT_TRUE(log.empty()) << "no value is read from a key that counts as missing";
    }
}

const Values kGood = Stored(12, 34, 90, "96", 1400, ModeSinglePass, "English");
constexpr CalcInputs kDefaults{.LastLengthMin = 56,
                               .AudioKbps = 57,
                               .SizeMB = 700,
                               .LastSizeMB = 59,
                               .PassMode = ModeDoublePass};

// What a load of kGood leaves: its three numbers, the last accepted copies as they were.
constexpr CalcInputs kGoodLoaded{.LengthMin = 90,
                                 .LastLengthMin = 56,
                                 .AudioKbps = 57,
                                 .SizeMB = 1400,
                                 .LastSizeMB = 59,
                                 .PassMode = ModeSinglePass};
// What a load that fails before its first number leaves: -1 in each number not yet read.
constexpr CalcInputs kNoNumberRead{.LengthMin = -1,
                                   .LastLengthMin = 56,
                                   .AudioKbps = 57,
                                   .SizeMB = -1,
                                   .LastSizeMB = 59,
                                   .PassMode = -1};

const LoadCase kLoadCases[] = {
    LoadCase{"FirstRun", std::nullopt, true, Settings{100, 100, "128", "Italiano"}, kDefaults, {}},
    LoadCase{"KeyWithoutFullAccess", kGood, false, Settings{}, kDefaults, {}},
    LoadCase{"StoredValues", kGood, true, Settings{12, 34, "96", "English"}, kGoodLoaded, {}},
    LoadCase{"MinusOneTakesDefaults",
             Stored(-1, -1, -1, "128", -1, -1, "Italiano"),
             true,
             Settings{100, 100, "128", "Italiano"},
             kDefaults,
             {}},
    LoadCase{"OtherNumbersUnchanged",
             Stored(-32000, 99999, -2, "0", 0, 0, "Italiano"),
             true,
             Settings{-32000, 99999, "0", "Italiano"},
             CalcInputs{.LengthMin = -2, .LastLengthMin = 56, .AudioKbps = 57, .LastSizeMB = 59},
             {}},
    LoadCase{"ModeTwelve",
             With(kGood, "Modalita", Dword(12)),
             true,
             Settings{12, 34, "96", "English"},
             CalcInputs{.LengthMin = 90,
                        .LastLengthMin = 56,
                        .AudioKbps = 57,
                        .SizeMB = 1400,
                        .LastSizeMB = 59,
                        .PassMode = 12},
             {}},
    LoadCase{"AudioNotInList",
             With(kGood, "Audio", Sz("100")),
             true,
             Settings{12, 34, "128", "English"},
             kGoodLoaded,
             {}},
    LoadCase{"LanguageMatchesIgnoringCase",
             With(kGood, "Lingua", Sz("english")),
             true,
             Settings{12, 34, "96", "english"},
             kGoodLoaded,
             {}},
    LoadCase{"MissingStrings",
             With(With(kGood, "Audio", {}), "Lingua", {}),
             true,
             Settings{12, 34, "128", "Italiano"},
             kGoodLoaded,
             {}},
    LoadCase{"EmptyStrings",
             With(With(kGood, "Audio", Sz("")), "Lingua", RegistryValue{RegBinary, ""}),
             true,
             Settings{12, 34, "128", "Italiano"},
             kGoodLoaded,
             {}},
    LoadCase{"StringUpToFirstNul",
             With(kGood, "Audio", RegistryValue{RegSz, std::string("128\0junk\0", 9)}),
             true,
             Settings{12, 34, "128", "English"},
             kGoodLoaded,
             {}},
    LoadCase{"ExpandStringAsStored",
             With(kGood, "Lingua", RegistryValue{RegExpandSz, std::string("English\0", 8)}),
             true,
             Settings{12, 34, "96", "English"},
             kGoodLoaded,
             {}},
    LoadCase{"MissingModalita",
             With(kGood, "Modalita", {}),
             true,
             std::nullopt,
             CalcInputs{.LengthMin = 90,
                        .LastLengthMin = 56,
                        .AudioKbps = 57,
                        .SizeMB = 1400,
                        .LastSizeMB = 59,
                        .PassMode = -1},
             {"Failed to get data for 'Modalita'"}},
    LoadCase{"MissingFirstInteger",
             With(kGood, "WndPosX", {}),
             true,
             std::nullopt,
             kNoNumberRead,
             {"Failed to get data for 'WndPosX'"}},
    LoadCase{"PositionAsShortString",
             With(kGood, "WndPosX", Sz("123")),
             true,
             std::nullopt,
             kNoNumberRead,
             {"Invalid data type for 'WndPosX'"}},
    LoadCase{"PositionAsLongString",
             With(kGood, "WndPosX", Sz("1234")),
             true,
             std::nullopt,
             kNoNumberRead,
             {"Failed to get data for 'WndPosX'"}},
    LoadCase{"SizeAsQword",
             With(kGood, "Dimensione", RegistryValue{RegQword, std::string(8, '\0')}),
             true,
             std::nullopt,
             CalcInputs{.LengthMin = 90,
                        .LastLengthMin = 56,
                        .AudioKbps = 57,
                        .SizeMB = -1,
                        .LastSizeMB = 59,
                        .PassMode = -1},
             {"Failed to get data for 'Dimensione'"}},
    LoadCase{"AudioAsDword",
             With(kGood, "Audio", Dword(128)),
             true,
             std::nullopt,
             kGoodLoaded,
             {"Invalid data type for 'Audio'"}},
};

INSTANTIATE_TEST_SUITE_P(Rows, Load, ::testing::ValuesIn(kLoadCases), quorvin::testing::RowName());

struct SaveCase {
    const char* name;
    bool key_present;
    bool full_access;
    int fail_from; // the write that fails first, counted from 1
    std::string audio;
    bool saved;
    std::vector<std::string> log;
    std::vector<std::string> messages;
    Values stored;
    friend void PrintTo(const SaveCase& row, std::ostream* os) { *os << row.name; }
};

class Save : public ::testing::TestWithParam<SaveCase> {};

TEST_P(Save, WritesTheSevenValuesInOrder) {
    const SaveCase& row = GetParam();
    auto hive = std::make_shared<MemoryRegistry::Hive>();
    if (row.key_present) {
        (*hive)[std::string(kKey)] = {{{"Other", Sz("kept")}}, row.full_access};
    }
    std::vector<std::string> log;
    const AccessorFactory factory = [&] {
        return std::make_unique<RecordingRegistry>(hive, log, row.fail_from);
    };
    std::vector<std::string> messages;
    // The values come from the record, not from the fields' last accepted copies.
    const CalcInputs inputs{.LengthMin = 90,
                            .LastLengthMin = 45,
                            .AudioKbps = 128,
                            .SizeMB = 1400,
                            .LastSizeMB = 700,
                            .PassMode = ModeSinglePass};
    EXPECT_EQ(SaveSettings(-5, 30, inputs, row.audio, "English", factory,
                           [&](const std::string& m) { messages.push_back(m); }),
              row.saved);
    EXPECT_EQ(log, row.log);
    EXPECT_EQ(messages, row.messages);
    const auto key = hive->find(kKey);
    ASSERT_NE(key, hive->end());
    Values stored = key->second.values;
    if (row.key_present) {
        EXPECT_EQ(stored["Other"], Sz("kept"));
        stored.erase("Other");
    }
    EXPECT_EQ(stored, row.stored);
}

const std::vector<std::string> kSevenWrites = {
    "write WndPosX",    "write WndPosY",  "write Durata", "write Audio",
    "write Dimensione", "write Modalita", "write Lingua"};
const Values kSaved = Stored(-5, 30, 90, "128", 1400, ModeSinglePass, "English");

const SaveCase kSaveCases[] = {
    SaveCase{"CreatesTheKey", false, true, 1000, "128", true, kSevenWrites, {}, kSaved},
    SaveCase{"IntoExistingKey", true, true, 1000, "128", true, kSevenWrites, {}, kSaved},
    SaveCase{"ListWithNoEntry",
             false,
             true,
             1000,
             "",
             true,
             kSevenWrites,
             {},
             With(kSaved, "Audio", Sz(""))},
    SaveCase{"FailurePartway",
             false,
             true,
             4,
             "128",
             false,
             {"write WndPosX", "write WndPosY", "write Durata", "write Audio"},
             {"Failed to set data for 'Audio'"},
             {{"WndPosX", Dword(-5)}, {"WndPosY", Dword(30)}, {"Durata", Dword(90)}}},
    SaveCase{"KeyThatCannotBeOpened",
             true,
             false,
             1000,
             "128",
             false,
             {"write WndPosX"},
             {"Failed to set data for 'WndPosX'"},
             {}},
};

INSTANTIATE_TEST_SUITE_P(Rows, Save, ::testing::ValuesIn(kSaveCases), quorvin::testing::RowName());

TEST(SaveThenLoad, EmptyListTextComesBackAsItsDefault) {
    auto hive = std::make_shared<MemoryRegistry::Hive>();
    const AccessorFactory factory = [hive] { return std::make_unique<MemoryRegistry>(hive); };
    const auto fail = [](const std::string& m) { FAIL() << m; };
    ASSERT_TRUE(SaveSettings(12, -30,
                             CalcInputs{.LengthMin = 90,
                                        .LastLengthMin = 90,
                                        .AudioKbps = 96,
                                        .SizeMB = 1400,
                                        .LastSizeMB = 1400,
                                        .PassMode = ModeSinglePass},
                             "", "", factory, fail));
    CalcInputs inputs;
    EXPECT_EQ(LoadSettings(inputs, factory, fail), (Settings{12, -30, "128", "Italiano"}));
    EXPECT_EQ(inputs, (CalcInputs{.LengthMin = 90, .SizeMB = 1400, .PassMode = ModeSinglePass}));
}

TEST(SaveThenLoad, MinusOneLeftByAFailedLoadIsSavedAndLoadsAsDefault) {
    auto hive = std::make_shared<MemoryRegistry::Hive>();
    const AccessorFactory factory = [hive] { return std::make_unique<MemoryRegistry>(hive); };
    const auto fail = [](const std::string& m) { FAIL() << m; };
    ASSERT_TRUE(SaveSettings(
        1, 2,
        CalcInputs{
            .LengthMin = -1, .LastLengthMin = 7, .SizeMB = -1, .LastSizeMB = 7, .PassMode = -1},
        "8", "Italiano", factory, fail));
    EXPECT_EQ((*hive)[std::string(kKey)].values["Durata"], Dword(-1));
    CalcInputs inputs;
    EXPECT_EQ(LoadSettings(inputs, factory, fail), (Settings{1, 2, "8", "Italiano"}));
    EXPECT_EQ(inputs, (CalcInputs{.SizeMB = 700, .PassMode = ModeDoublePass}));
}

#ifdef _WIN32
// The same sequences on the real registry (Wine's, in CI). They run on a scratch key of their
// own, so that running the tests never touches the user's settings.
class ScratchKey {
public:
    ScratchKey()
        : path_("software\\Varnesso\\QuorvinTest" + std::to_string(GetCurrentProcessId())) {
        Remove();
    }
    ~ScratchKey() { Remove(); }
    ScratchKey(const ScratchKey&) = delete;
    ScratchKey& operator=(const ScratchKey&) = delete;

    const std::string& Path() const { return path_; }

    void Create(const Values& values) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr,
                                  REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        for (const auto& [name, value] : values) {
            EXPECT_EQ(RegSetValueExA(key, name.c_str(), 0, value.type,
                                     reinterpret_cast<const BYTE*>(value.data.data()),
                                     static_cast<DWORD>(value.data.size())),
                      ERROR_SUCCESS);
        }
        RegCloseKey(key);
    }

    // Leaves the key readable, and its access rules changeable, but not openable with all
    // access rights. False where the registry does not enforce that.
    bool DenyFullAccess() {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, path_.c_str(), 0, WRITE_DAC, &key) != ERROR_SUCCESS) {
            return false;
        }
        SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
        PSID everyone = nullptr;
        AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone);
        alignas(ACL) BYTE aclBuffer[256] = {};
        auto* acl = reinterpret_cast<ACL*>(aclBuffer);
        InitializeAcl(acl, sizeof aclBuffer, ACL_REVISION);
        AddAccessAllowedAce(acl, ACL_REVISION, KEY_READ | WRITE_DAC | DELETE, everyone);
        SECURITY_DESCRIPTOR descriptor{};
        InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
        SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE);
        const LONG set = RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, &descriptor);
        RegCloseKey(key);
        FreeSid(everyone);
        HKEY probe = nullptr;
        const LONG full =
            RegOpenKeyExA(HKEY_CURRENT_USER, path_.c_str(), 0, KEY_ALL_ACCESS, &probe);
        if (full == ERROR_SUCCESS) {
            RegCloseKey(probe);
        }
        return set == ERROR_SUCCESS && full != ERROR_SUCCESS;
    }

    // Every value of the key with its type and bytes; nothing when the key is missing.
    std::optional<Values> Read() const {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, path_.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
            return std::nullopt;
        }
        Values values;
        for (DWORD i = 0;; ++i) {
            char name[256];
            DWORD nameSize = sizeof name, type = 0, dataSize = 0;
            if (RegEnumValueA(key, i, name, &nameSize, nullptr, &type, nullptr, &dataSize) !=
                ERROR_SUCCESS) {
                break;
            }
            std::string data(dataSize, '\0');
            nameSize = sizeof name;
            RegEnumValueA(key, i, name, &nameSize, nullptr, &type,
                          reinterpret_cast<BYTE*>(data.data()), &dataSize);
            values[std::string(name, nameSize)] = {type, data};
        }
        RegCloseKey(key);
        return values;
    }

private:
    void Remove() {
        // Give the key back all access first, in case a test took it away.
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, path_.c_str(), 0, WRITE_DAC, &key) == ERROR_SUCCESS) {
            SECURITY_DESCRIPTOR open{};
            InitializeSecurityDescriptor(&open, SECURITY_DESCRIPTOR_REVISION);
            SetSecurityDescriptorDacl(&open, TRUE, nullptr, FALSE);
            RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, &open);
            RegCloseKey(key);
        }
        RegDeleteTreeA(HKEY_CURRENT_USER, path_.c_str());
        RegDeleteKeyA(HKEY_CURRENT_USER, path_.c_str());
    }

    std::string path_;
};

// The registry backing with the settings' key path sent to the scratch key.
class ScratchRegistry : public WindowsRegistry {
public:
    explicit ScratchRegistry(std::string path) : path_(std::move(path)) {}

    bool KeyExists(std::string_view key) override { return WindowsRegistry::KeyExists(Map(key)); }
    bool OpenKeyReadOnly(std::string_view key) override {
        return WindowsRegistry::OpenKeyReadOnly(Map(key));
    }
    bool OpenKey(std::string_view key) override { return WindowsRegistry::OpenKey(Map(key)); }

private:
    std::string Map(std::string_view key) const {
        EXPECT_EQ(key, SettingsKeyPath);
        return path_;
    }

    std::string path_;
};

AccessorFactory ScratchFactory(const ScratchKey& scratch) {
    return [path = scratch.Path()] { return std::make_unique<ScratchRegistry>(path); };
}

class LoadFromRegistry : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadFromRegistry, FollowsTheStoredValues) {
    const LoadCase& row = GetParam();
    ScratchKey scratch;
    if (row.key) {
        scratch.Create(*row.key);
        if (!row.full_access && !scratch.DenyFullAccess()) {
            GTEST_SKIP() << "this registry opens every key with all access rights";
        }
    }
    const std::optional<Values> before = scratch.Read();
    std::vector<std::string> messages;
    CalcInputs inputs = kBefore;
    EXPECT_EQ(LoadSettings(inputs, ScratchFactory(scratch),
                           [&](const std::string& m) { messages.push_back(m); }),
              row.settings);
    EXPECT_EQ(inputs, row.inputs);
    EXPECT_EQ(messages, row.messages);
    EXPECT_EQ(scratch.Read(), before) << "a load writes nothing and creates no key";
}

INSTANTIATE_TEST_SUITE_P(Rows, LoadFromRegistry, ::testing::ValuesIn(kLoadCases),
                         quorvin::testing::RowName());

class SaveToRegistry : public ::testing::TestWithParam<SaveCase> {};

TEST_P(SaveToRegistry, WritesTheSevenValues) {
    const SaveCase& row = GetParam();
    if (row.fail_from <= static_cast<int>(kSevenWrites.size())) {
        GTEST_SKIP() << "a write that fails partway is made up by the recording hive alone";
    }
    ScratchKey scratch;
    if (row.key_present) {
        scratch.Create({{"Other", Sz("kept")}});
        if (!row.full_access && !scratch.DenyFullAccess()) {
            GTEST_SKIP() << "this registry opens every key with all access rights";
        }
    }
    std::vector<std::string> messages;
    const CalcInputs inputs{.LengthMin = 90,
                            .LastLengthMin = 45,
                            .AudioKbps = 128,
                            .SizeMB = 1400,
                            .LastSizeMB = 700,
                            .PassMode = ModeSinglePass};
    EXPECT_EQ(SaveSettings(-5, 30, inputs, row.audio, "English", ScratchFactory(scratch),
                           [&](const std::string& m) { messages.push_back(m); }),
              row.saved);
    EXPECT_EQ(messages, row.messages);
    Values expected = row.stored;
    if (row.key_present) {
        expected["Other"] = Sz("kept");
    }
    EXPECT_EQ(scratch.Read(), expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, SaveToRegistry, ::testing::ValuesIn(kSaveCases),
                         quorvin::testing::RowName());

TEST(SaveThenLoadOnRegistry, GivesBackWhatWasSaved) {
    ScratchKey scratch;
    const auto fail = [](const std::string& m) { FAIL() << m; };
    ASSERT_TRUE(SaveSettings(-20, 4000,
                             CalcInputs{.LengthMin = 120,
                                        .LastLengthMin = 120,
                                        .AudioKbps = 192,
                                        .SizeMB = 1300,
                                        .LastSizeMB = 1300,
                                        .PassMode = ModeSinglePass},
                             "192", "English", ScratchFactory(scratch), fail));
    CalcInputs inputs;
    EXPECT_EQ(LoadSettings(inputs, ScratchFactory(scratch), fail),
              (Settings{-20, 4000, "192", "English"}));
    EXPECT_EQ(inputs, (CalcInputs{.LengthMin = 120, .SizeMB = 1300, .PassMode = ModeSinglePass}));
}
#endif

} // namespace
} // namespace quorvin
