// SPDX-License-Identifier: MIT
#include <quorvin/calc/bitrate.h>
#include <quorvin/calc/convert.h>
#include <quorvin/calc/native_reference.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

namespace {

using quorvin::CalcInputs;

// Inputs of the kind people type, so that the figures are mostly positive.
std::vector<CalcInputs> Films() {
    std::mt19937 rng(42);
    std::vector<CalcInputs> films(4096);
    for (CalcInputs& in : films) {
        in.LengthMin = static_cast<std::int32_t>(rng() % 240 + 1);
        in.AudioKbps = static_cast<std::int32_t>(rng() % 448);
        in.SizeMB = static_cast<std::int32_t>(rng() % 4000 + 100);
        in.PassMode = rng() % 2 == 0 ? quorvin::ModeSinglePass : quorvin::ModeDoublePass;
    }
    return films;
}

template <typename Figures>
void RunFigures(benchmark::State& state, Figures figures) {
    const std::vector<CalcInputs> films = Films();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(figures(films[i]));
        // No modulo here: a division per call would weigh on both sides alike.
        i = i + 1 == films.size() ? 0 : i + 1;
    }
    state.SetItemsProcessed(state.iterations());
}

// The exact figures against the same steps in native long double: their ratio is the cost of
// exactness.
void BM_FiguresExact(benchmark::State& state) {
    RunFigures(state, quorvin::ComputeVideoFigures);
}
void BM_FiguresNativeLongDouble(benchmark::State& state) {
    RunFigures(state, quorvin::testing::NativeVideoFigures);
}

void BM_ComputeVideoBitrate(benchmark::State& state) {
    RunFigures(state, [](const CalcInputs& in) {
        return quorvin::ComputeVideoBitrate(in, " bps", " kbps");
    });
}

// The same texts from the native figures: only the figures differ between the two.
quorvin::BitrateTexts NativeTexts(const CalcInputs& in) {
    return quorvin::TextsOf(quorvin::testing::NativeVideoFigures(in), " bps", " kbps");
}

void BM_ComputeVideoBitrateNative(benchmark::State& state) {
    RunFigures(state, NativeTexts);
}

// Both paths over the same inputs in one run, so that the ratio sees the same machine state.
void BM_ExactOverNative(benchmark::State& state) {
    const std::vector<CalcInputs> films = Films();
    using Clock = std::chrono::steady_clock;
    Clock::duration exact{}, native{};
    for (auto _ : state) {
        const auto start = Clock::now();
        for (const CalcInputs& in : films) {
            benchmark::DoNotOptimize(quorvin::ComputeVideoBitrate(in, " bps", " kbps"));
        }
        const auto middle = Clock::now();
        for (const CalcInputs& in : films) {
            benchmark::DoNotOptimize(NativeTexts(in));
        }
        exact += middle - start;
        native += Clock::now() - middle;
    }
    state.counters["exact_over_native"] =
        std::chrono::duration<double>(exact) / std::chrono::duration<double>(native);
}

void BM_IntOf(benchmark::State& state) {
    const std::vector<std::string> texts = {"90",  "  700", "$5A",   "-2147483648",
                                            "abc", "007",   "0x2BC", "90 "};
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(quorvin::IntOf(texts[i]));
        i = i + 1 == texts.size() ? 0 : i + 1;
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_FiguresExact);
BENCHMARK(BM_FiguresNativeLongDouble);
BENCHMARK(BM_ComputeVideoBitrate);
BENCHMARK(BM_ComputeVideoBitrateNative);
BENCHMARK(BM_ExactOverNative)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IntOf);

} // namespace
