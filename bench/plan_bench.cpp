// SPDX-License-Identifier: MIT
#include <quorvin/plan/plan.h>

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace quorvin::plan;

// One plan of a film with two audio tracks: the cost of the bisection and, for MP4, of replaying
// the interleaving that gives its chunk tables.
void BM_PlanEncode(benchmark::State& state) {
    PlanRequest request;
    request.targetBytes = 4'700'372'992;
    request.duration = {6300, 1};
    request.frameRate = {24000, 1001};
    request.container = static_cast<Container>(state.range(0));
    request.audio = {ParseAudioTrack("448:ac3"), ParseAudioTrack("128:aac")};
    for (auto _ : state) {
        benchmark::DoNotOptimize(PlanEncode(request));
    }
    state.SetLabel(std::string(NameOf(request.container)));
}

BENCHMARK(BM_PlanEncode)
    ->Arg(static_cast<int>(Container::Mp4))
    ->Arg(static_cast<int>(Container::Mkv))
    ->Arg(static_cast<int>(Container::Ts))
    ->Unit(benchmark::kMicrosecond);

} // namespace
