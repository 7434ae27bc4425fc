// SPDX-License-Identifier: MIT
#include <quorvin/cli/batch.h>

#include <benchmark/benchmark.h>

#include <random>
#include <string>

namespace {

// A large generated batch, fed in the 64 KiB chunks that the command reads.
void BM_BatchLines(benchmark::State& state) {
    std::mt19937 rng(7);
    std::string input;
    constexpr int kLines = 200'000;
    for (int i = 0; i < kLines; ++i) {
        input += std::to_string(rng() % 240 + 1) + '\t' + std::to_string(rng() % 448) + '\t' +
                 std::to_string(rng() % 4000 + 100) + '\t' + (i % 2 == 0 ? "4" : "8") +
                 (i % 3 == 0 ? "\r\n" : "\n");
    }
    std::string out;
    for (auto _ : state) {
        quorvin::cli::BatchReader reader;
        for (std::size_t at = 0; at < input.size(); at += 65536) {
            reader.Feed(std::string_view(input).substr(at, 65536), out);
            if (out.size() >= 65536) {
                benchmark::DoNotOptimize(out.data());
                out.clear();
            }
        }
        reader.Finish(out);
        out.clear();
    }
    state.SetItemsProcessed(state.iterations() * kLines);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(input.size()));
}

BENCHMARK(BM_BatchLines)->Unit(benchmark::kMillisecond);

} // namespace
