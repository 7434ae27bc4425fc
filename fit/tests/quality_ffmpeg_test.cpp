// SPDX-License-Identifier: MIT
#include "run_support.h"

#include <quorvin/fit/fit.h>
#include <quorvin/fit/process.h>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

// The quality figure measured by the real ffmpeg on the file that was kept.
namespace quorvin::fit {
namespace {

namespace fs = std::filesystem;
using testing::Scratch;

constexpr int kSeconds = 2;

class Quality : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        dir_ = std::make_unique<Scratch>("quality");
        testing::MakeClip(FindFfmpeg(), Clip(), testing::PatternSource(kSeconds),
                          testing::SineSource(kSeconds), kSeconds);
    }
    static void TearDownTestSuite() { dir_.reset(); }
    static fs::path Clip() { return dir_->Path() / "pattern.mkv"; }

protected:
    void SetUp() override { work_ = std::make_unique<Scratch>("quality-job"); }
    void TearDown() override { work_.reset(); }
    FitRequest Request(const std::string& name, std::uint64_t cap) const {
        FitRequest request;
        request.input = Clip();
        request.output = work_->Path() / name;
        request.container = *ContainerOf(request.output);
        request.cap_bytes = cap;
        request.speed = "veryfast";
        request.measure_quality = true;
        return request;
    }
    static FitOutcome Fitted(const FitRequest& request) {
        Observer none;
        const CancelToken never;
        FitOutcome outcome = Fit(request, none, never);
        EXPECT_FALSE(outcome.failure) << Describe(*outcome.failure);
        EXPECT_TRUE(outcome.chosen);
        return outcome;
    }

    static std::unique_ptr<Scratch> dir_;
    std::unique_ptr<Scratch> work_;
};

std::unique_ptr<Scratch> Quality::dir_;

// A generous cap keeps the picture close to its source; a cap a tenth of it cannot.
TEST_F(Quality, LowerForAMuchSmallerCap) {
    const FitOutcome large = Fitted(Request("large.mp4", 200'000));
    const FitOutcome small = Fitted(Request("small.mp4", 20'000));
    ASSERT_TRUE(large.ssim);
    ASSERT_TRUE(small.ssim);
    EXPECT_GT(*large.ssim, 0.95);
    EXPECT_LE(*large.ssim, 1.0);
    EXPECT_GT(*small.ssim, 0.3);
    EXPECT_LT(*small.ssim, *large.ssim - 0.03);
    EXPECT_GT(large.quality_seconds, 0);
}

// The source is taken to the picture encoded: a smaller picture and frame rate are measured,
// where the filter would refuse two pictures of different sizes.
TEST_F(Quality, AtThePictureEncoded) {
    FitRequest request = Request("smaller.mkv", 60'000);
    request.scale = {ScaleChoice::Height, 120};
    request.fps = {FpsChoice::Rate, 12};
    const FitOutcome outcome = Fitted(request);
    ASSERT_TRUE(outcome.chosen);
    EXPECT_EQ(outcome.attempts[*outcome.chosen].picture.height, 120);
    ASSERT_TRUE(outcome.ssim);
    EXPECT_GT(*outcome.ssim, 0.5);
    EXPECT_LE(*outcome.ssim, 1.0);
}

// Off unless asked: no decode more, no figure.
TEST_F(Quality, NoneUnlessAsked) {
    FitRequest request = Request("unmeasured.mp4", 100'000);
    request.measure_quality = false;
    const FitOutcome outcome = Fitted(request);
    EXPECT_FALSE(outcome.ssim);
    EXPECT_EQ(outcome.quality_seconds, 0);
}

// quorvin-fit --measure-quality: the summary's line and the report's figure agree.
TEST_F(Quality, ProgramSaysAndReportsIt) {
    const fs::path out = work_->Path() / "cli.mp4";
    const fs::path report = work_->Path() / "report.json";
    const testing::Exit run =
        testing::Run({QUORVIN_FIT_EXE, Clip().string(), "-o", out.string(), "--max", "100kB",
                      "--speed", "veryfast", "--measure-quality", "--report", report.string()});
    ASSERT_EQ(run.code, 0) << run.err;
    const nlohmann::json json = nlohmann::json::parse(std::ifstream(report));
    ASSERT_TRUE(json.contains("quality")) << json.dump(2);
    const double ssim = json["quality"]["ssim"].get<double>();
    EXPECT_GT(ssim, 0.9);
    EXPECT_LE(ssim, 1.0);
    EXPECT_TRUE(json["options"]["measure_quality"].get<bool>());
    char said[32];
    std::snprintf(said, sizeof said, "SSIM %.4f (", ssim);
    EXPECT_NE(run.err.find(said), std::string::npos) << run.err;
}

} // namespace
} // namespace quorvin::fit
