#include <quorvin/settings/settings.h>

#include <gtest/gtest.h>

namespace quorvin {
namespace {

TEST(Settings, FirstRunGivesDefaultsAndWritesNothing) {
    auto hive = std::make_shared<MemoryRegistry::Hive>();
    const AccessorFactory factory = [hive] { return std::make_unique<MemoryRegistry>(hive); };
    CalcInputs inputs;
    int messages = 0;
    const std::optional<Settings> loaded =
        LoadSettings(inputs, factory, [&](const std::string&) { ++messages; });
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, Settings{});
    EXPECT_EQ(inputs, (CalcInputs{0, 0, 0, 700, 0, ModeDoublePass}));
    EXPECT_TRUE(hive->empty());
    EXPECT_EQ(messages, 0);
}

TEST(Settings, SaveThenLoadRoundTrips) {
    auto hive = std::make_shared<MemoryRegistry::Hive>();
    const AccessorFactory factory = [hive] { return std::make_unique<MemoryRegistry>(hive); };
    const auto fail = [](const std::string& m) { FAIL() << m; };
    ASSERT_TRUE(SaveSettings(12, -30, CalcInputs{90, 90, 96, 1400, 1400, ModeSinglePass}, "96",
                             "English", factory, fail));
    CalcInputs inputs;
    EXPECT_EQ(LoadSettings(inputs, factory, fail), (Settings{12, -30, "96", "English"}));
    EXPECT_EQ(inputs, (CalcInputs{90, 0, 0, 1400, 0, ModeSinglePass}));
}

} // namespace
} // namespace quorvin
