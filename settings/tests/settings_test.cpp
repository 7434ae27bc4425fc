#include <quorvin/settings/settings.h>

#include <gtest/gtest.h>

#include <vector>

namespace quorvin {
namespace {

RegistryValue Dword(std::int32_t n) {
    const auto bits = static_cast<std::uint32_t>(n);
    std::string data;
    for (int i = 0; i < 4; ++i) {
        data.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
    }
    return {RegDword, data};
}

RegistryValue Sz(std::string_view text) {
    return {RegSz, std::string(text) + '\0'};
}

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
    RecordingRegistry(std::shared_ptr<Hive> hive, std::vector<std::string>& log, int failFrom)
        : MemoryRegistry(std::move(hive)), log_(log), failFrom_(failFrom) {}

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
constexpr CalcInputs kBefore{55, 56, 57, 58, 59, 60};

struct LoadCase {
    const char* label;
    std::optional<Values> key; // nothing: no key at all
    bool fullAccess;
    std::optional<Settings> settings;
    CalcInputs inputs;
    std::vector<std::string> messages;
};

class Load : public ::testing::TestWithParam<LoadCase> {};

TEST_P(Load, FollowsTheStoredValues) {
    const LoadCase& row = GetParam();
    auto hive = std::make_shared<MemoryRegistry::Hive>();
    if (row.key) {
        (*hive)[std::string(kKey)] = {*row.key, row.fullAccess};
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
    if (!row.fullAccess || !row.key) {
        EXPECT_TRUE(log.empty()) << "no value is read from a key that counts as missing";
    }
}

const Values kGood = Stored(12, 34, 90, "96", 1400, ModeSinglePass, "English");
constexpr CalcInputs kDefaults{0, 56, 57, 700, 59, ModeDoublePass};

INSTANTIATE_TEST_SUITE_P(
    EdgeCases, Load,
    ::testing::Values(
        LoadCase{
            "FirstRun", std::nullopt, true, Settings{100, 100, "128", "Italiano"}, kDefaults, {}},
        LoadCase{"KeyWithoutFullAccess", kGood, false, Settings{}, kDefaults, {}},
        LoadCase{"StoredValues",
                 kGood,
                 true,
                 Settings{12, 34, "96", "English"},
                 CalcInputs{90, 56, 57, 1400, 59, ModeSinglePass},
                 {}},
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
                 CalcInputs{-2, 56, 57, 0, 59, 0},
                 {}},
        LoadCase{"ModeTwelve",
                 With(kGood, "Modalita", Dword(12)),
                 true,
                 Settings{12, 34, "96", "English"},
                 CalcInputs{90, 56, 57, 1400, 59, 12},
                 {}},
        LoadCase{"AudioNotInList",
                 With(kGood, "Audio", Sz("100")),
                 true,
                 Settings{12, 34, "128", "English"},
                 CalcInputs{90, 56, 57, 1400, 59, ModeSinglePass},
                 {}},
        LoadCase{"LanguageMatchesIgnoringCase",
                 With(kGood, "Lingua", Sz("english")),
                 true,
                 Settings{12, 34, "96", "english"},
                 CalcInputs{90, 56, 57, 1400, 59, ModeSinglePass},
                 {}},
        LoadCase{"MissingStrings",
                 With(With(kGood, "Audio", {}), "Lingua", {}),
                 true,
                 Settings{12, 34, "128", "Italiano"},
                 CalcInputs{90, 56, 57, 1400, 59, ModeSinglePass},
                 {}},
        LoadCase{"EmptyStrings",
                 With(With(kGood, "Audio", Sz("")), "Lingua", RegistryValue{RegBinary, ""}),
                 true,
                 Settings{12, 34, "128", "Italiano"},
                 CalcInputs{90, 56, 57, 1400, 59, ModeSinglePass},
                 {}},
        LoadCase{"StringUpToFirstNul",
                 With(kGood, "Audio", RegistryValue{RegSz, std::string("128\0junk\0", 9)}),
                 true,
                 Settings{12, 34, "128", "English"},
                 CalcInputs{90, 56, 57, 1400, 59, ModeSinglePass},
                 {}},
        LoadCase{"ExpandStringAsStored",
                 With(kGood, "Lingua", RegistryValue{RegExpandSz, std::string("English\0", 8)}),
                 true,
                 Settings{12, 34, "96", "English"},
                 CalcInputs{90, 56, 57, 1400, 59, ModeSinglePass},
                 {}},
        LoadCase{"MissingModalita",
                 With(kGood, "Modalita", {}),
                 true,
                 std::nullopt,
                 CalcInputs{90, 56, 57, 1400, 59, -1},
                 {"Failed to get data for 'Modalita'"}},
        LoadCase{"MissingFirstInteger",
                 With(kGood, "WndPosX", {}),
                 true,
                 std::nullopt,
                 CalcInputs{-1, 56, 57, -1, 59, -1},
                 {"Failed to get data for 'WndPosX'"}},
        LoadCase{"PositionAsShortString",
                 With(kGood, "WndPosX", Sz("123")),
                 true,
                 std::nullopt,
                 CalcInputs{-1, 56, 57, -1, 59, -1},
                 {"Invalid data type for 'WndPosX'"}},
        LoadCase{"PositionAsLongString",
                 With(kGood, "WndPosX", Sz("1234")),
                 true,
                 std::nullopt,
                 CalcInputs{-1, 56, 57, -1, 59, -1},
                 {"Failed to get data for 'WndPosX'"}},
        LoadCase{"SizeAsQword",
                 With(kGood, "Dimensione", RegistryValue{RegQword, std::string(8, '\0')}),
                 true,
                 std::nullopt,
                 CalcInputs{90, 56, 57, -1, 59, -1},
                 {"Failed to get data for 'Dimensione'"}},
        LoadCase{"AudioAsDword",
                 With(kGood, "Audio", Dword(128)),
                 true,
                 std::nullopt,
                 CalcInputs{90, 56, 57, 1400, 59, ModeSinglePass},
                 {"Invalid data type for 'Audio'"}}),
    [](const auto& row) { return std::string(row.param.label); });

struct SaveCase {
    const char* label;
    bool keyPresent;
    bool fullAccess;
    int failFrom; // the write that fails first, counted from 1
    std::string audio;
    bool saved;
    std::vector<std::string> log;
    std::vector<std::string> messages;
    Values stored;
};

class Save : public ::testing::TestWithParam<SaveCase> {};

TEST_P(Save, WritesTheSevenValuesInOrder) {
    const SaveCase& row = GetParam();
    auto hive = std::make_shared<MemoryRegistry::Hive>();
    if (row.keyPresent) {
        (*hive)[std::string(kKey)] = {{{"Other", Sz("kept")}}, row.fullAccess};
    }
    std::vector<std::string> log;
    const AccessorFactory factory = [&] {
        return std::make_unique<RecordingRegistry>(hive, log, row.failFrom);
    };
    std::vector<std::string> messages;
    // The values come from the record, not from the fields' last accepted copies.
    const CalcInputs inputs{90, 45, 128, 1400, 700, ModeSinglePass};
    EXPECT_EQ(SaveSettings(-5, 30, inputs, row.audio, "English", factory,
                           [&](const std::string& m) { messages.push_back(m); }),
              row.saved);
    EXPECT_EQ(log, row.log);
    EXPECT_EQ(messages, row.messages);
    const auto key = hive->find(kKey);
    ASSERT_NE(key, hive->end());
    Values stored = key->second.values;
    if (row.keyPresent) {
        EXPECT_EQ(stored["Other"], Sz("kept"));
        stored.erase("Other");
    }
    EXPECT_EQ(stored, row.stored);
}

const std::vector<std::string> kSevenWrites = {
    "write WndPosX",    "write WndPosY",  "write Durata", "write Audio",
    "write Dimensione", "write Modalita", "write Lingua"};
const Values kSaved = Stored(-5, 30, 90, "128", 1400, ModeSinglePass, "English");

INSTANTIATE_TEST_SUITE_P(
    EdgeCases, Save,
    ::testing::Values(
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
                 {}}),
    [](const auto& row) { return std::string(row.param.label); });

TEST(SaveThenLoad, EmptyListTextComesBackAsItsDefault) {
    auto hive = std::make_shared<MemoryRegistry::Hive>();
    const AccessorFactory factory = [hive] { return std::make_unique<MemoryRegistry>(hive); };
    const auto fail = [](const std::string& m) { FAIL() << m; };
    ASSERT_TRUE(SaveSettings(12, -30, CalcInputs{90, 90, 96, 1400, 1400, ModeSinglePass}, "", "",
                             factory, fail));
    CalcInputs inputs;
    EXPECT_EQ(LoadSettings(inputs, factory, fail), (Settings{12, -30, "128", "Italiano"}));
    EXPECT_EQ(inputs, (CalcInputs{90, 0, 0, 1400, 0, ModeSinglePass}));
}

TEST(SaveThenLoad, MinusOneLeftByAFailedLoadIsSavedAndLoadsAsDefault) {
    auto hive = std::make_shared<MemoryRegistry::Hive>();
    const AccessorFactory factory = [hive] { return std::make_unique<MemoryRegistry>(hive); };
    const auto fail = [](const std::string& m) { FAIL() << m; };
    ASSERT_TRUE(
        SaveSettings(1, 2, CalcInputs{-1, 7, 0, -1, 7, -1}, "8", "Italiano", factory, fail));
    EXPECT_EQ((*hive)[std::string(kKey)].values["Durata"], Dword(-1));
    CalcInputs inputs;
    EXPECT_EQ(LoadSettings(inputs, factory, fail), (Settings{1, 2, "8", "Italiano"}));
    EXPECT_EQ(inputs, (CalcInputs{0, 0, 0, 700, 0, ModeDoublePass}));
}

} // namespace
} // namespace quorvin
