#include <quorvin/plan/plan.h>

#include <gtest/gtest.h>

namespace quorvin::plan {
namespace {

// Checkable by hand: 200 MiB = 209,715,200 B; 128 kbit/s over 600 s = 9,600,000 B; the rest
// is 200,115,200 B = 2,668,202 bit/s.
TEST(Golden, TwoHundredMebibytesOverTenMinutes) {
    PlanRequest request;
    request.targetBytes = ParseSize("200MiB");
    request.duration = ParseDuration("600");
    request.container = Container::None;
    request.audio = {ParseAudioTrack("128")};
    const Plan plan = PlanEncode(request);
    ASSERT_TRUE(plan.fits) << plan.reason;
    EXPECT_EQ(plan.audioBytes, 9'600'000u);
    EXPECT_EQ(plan.videoBytes, 200'115'200u);
    EXPECT_EQ(plan.videoBps, 2'668'202u);
    EXPECT_EQ(plan.videoKbps, 2668u);
}

} // namespace
} // namespace quorvin::plan
