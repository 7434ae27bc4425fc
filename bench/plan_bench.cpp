// SPDX-License-Identifier: MIT
#include <quorvin/plan/plan.h>

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace quorvin::plan;

// One plan of a film with two audio tracks: the cost of working out the video and, for MP4, of
// counting the interleaving that gives its chunk tables.
void BM_PlanEncode(benchmark::State& state) {
    PlanRequest request;
    request.cap_bytes = 4'700'372'992;
    request.duration = {6300, 1};
    request.frame_rate = {24000, 1001};
    request.container = static_cast<Container>(state.range(0));
    request.audio = {ParseAudioTrack("448:ac3"), ParseAudioTrack("128:aac")};
    for (auto _ : state) {
        benchmark::DoNotOptimize(PlanEncode(request));
    }
    state.SetLabel(std::string(NameOf(request.container)));
}

// MP4 plans that each meet a new interleaving to count: clips under a minute, each a
// millisecond longer than the last, so that no answer kept for another one serves.
void BM_PlanEncodeMp4NewLayout(benchmark::State& state) {
    PlanRequest request;
    request.cap_bytes = 50'000'000;
    request.frame_rate = {24000, 1001};
    request.container = Container::Mp4;
    request.audio = {ParseAudioTrack("448:ac3"), ParseAudioTrack("128:aac")};
    std::int64_t ms = 10'000;
    for (auto _ : state) {
        request.duration = Reduced(ms, 1000);
        ms = ms == 59'999 ? 10'000 : ms + 1;
        benchmark::DoNotOptimize(PlanEncode(request));
    }
}

BENCHMARK(BM_PlanEncodeMp4NewLayout)->Unit(benchmark::kMicrosecond);

// The most an MP4 plan counts: four tracks of three sample rates, and a frame rate a frame in
// 1001 faster each plan (up to 4096), so that every plan meets an interleaving not met before.
void BM_PlanEncodeMp4NewFrameRate(benchmark::State& state) {
    PlanRequest request;
    request.cap_bytes = 50'000'000;
    request.duration = {600, 1};
    request.container = Container::Mp4;
    request.audio = {ParseAudioTrack("128:aac:44100"), ParseAudioTrack("96:mp3:44100"),
                     ParseAudioTrack("448:ac3"), ParseAudioTrack("128:opus")};
    std::int64_t frames = 30'000;
    for (auto _ : state) {
        request.frame_rate = Reduced(frames, 1001);
        frames = frames == 34'095 ? 30'000 : frames + 1;
        benchmark::DoNotOptimize(PlanEncode(request));
    }
}

BENCHMARK(BM_PlanEncodeMp4NewFrameRate)->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_PlanEncode)
    ->Arg(static_cast<int>(Container::Mp4))
    ->Arg(static_cast<int>(Container::Mkv))
    ->Arg(static_cast<int>(Container::Ts))
    ->Arg(static_cast<int>(Container::M2ts))
    ->Unit(benchmark::kMicrosecond);

} // namespace
