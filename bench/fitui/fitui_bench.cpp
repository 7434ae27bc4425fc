// SPDX-License-Identifier: MIT
// Quorvin Fit's window while it encodes: how late the event loop answers a 10 ms timer while a
// real ffmpeg encode runs on the worker thread; and what its output check costs on a long queue.
// Figures only: nothing here passes or fails.
#include "fit_window.h"
#include "names.h"

#include <quorvin/fit/fit.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

constexpr int kTickMs = 10;

double Percentile(std::vector<double> values, double share) {
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1));
    return values[at];
}

// A 20 s clip of noise at 640x360: several seconds of work in each pass.
QString MakeClip(const QTemporaryDir& dir) {
    const QString clip = dir.filePath("noise.mkv");
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                            "nullsrc=size=640x360:rate=25:duration=20,geq=lum='random(1)*255':"
                            "cb=128:cr=128",
                            "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=20",
                            "-c:v", "ffv1", "-c:a", "flac", clip});
    if (!ffmpeg.waitForFinished(120'000) || ffmpeg.exitCode() != 0) {
        std::fprintf(stderr, "cannot make the clip: %s\n", ffmpeg.readAllStandardError().data());
        std::exit(1);
    }
    return clip;
}

// Runs the event loop, as the program's own does, until `done` says so.
void RunUntil(const std::function<bool()>& done) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done()) {
            loop.quit();
        }
    });
    poll.start(50);
    loop.exec();
}

// One whole encode of the clip; every tick of a 10 ms timer on the window's thread records how
// late it came.
void BM_EventLoopLatencyWhileEncoding(benchmark::State& state) {
    QTemporaryDir dir;
    const QString clip = MakeClip(dir);
    std::vector<double> late_ms;
    double encode_seconds = 0;
    for (auto _ : state) {
        QDir(dir.path()).remove("noise-2MB.mp4");
        QSettings store(dir.filePath("store.conf"), QSettings::IniFormat);
        quorvin::fitui::FitWindow window(store);
        quorvin::fitui::JobSettings settings;
        settings.preset.clear();
        settings.custom_size = 2;
        settings.custom_unit = "MB";
        window.SetSettings(settings);
        window.show();
        window.AddPaths({clip});
        RunUntil([&] {
            return window.Queue().Rows().front().state != quorvin::fitui::RowState::Probing;
        });
        QElapsedTimer since;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            if (since.isValid() && window.Busy()) {
                late_ms.push_back(
                    std::max(0.0, static_cast<double>(since.nsecsElapsed()) / 1e6 - kTickMs));
            }
            since.restart();
        });
        QElapsedTimer encode;
        encode.start();
        tick.start(kTickMs);
        window.Start();
        RunUntil([&] { return !window.Busy(); });
        tick.stop();
        encode_seconds = static_cast<double>(encode.elapsed()) / 1e3;
    }
    state.counters["ticks"] = static_cast<double>(late_ms.size());
    state.counters["late_p50_ms"] = Percentile(late_ms, 0.50);
    state.counters["late_p99_ms"] = Percentile(late_ms, 0.99);
    state.counters["late_max_ms"] = Percentile(late_ms, 1.0);
    state.counters["encode_s"] = encode_seconds;
}
BENCHMARK(BM_EventLoopLatencyWhileEncoding)->Iterations(1)->Unit(benchmark::kSecond);

// The output check that runs on the window's thread each time a row's probe ends and at every
// keystroke in the settings, for a queue of that many rows: inputs on disk, outputs not yet.
void BM_CheckOutputs(benchmark::State& state) {
    QTemporaryDir dir;
    QStringList inputs;
    QStringList outputs;
    for (int i = 0; i < state.range(0); ++i) {
        inputs.append(dir.filePath(QStringLiteral("clip%1.mkv").arg(i)));
        if (QFile file(inputs.back()); !file.open(QIODevice::WriteOnly)) {
            state.SkipWithError("cannot make the inputs");
            return;
        }
        outputs.append(dir.filePath(QStringLiteral("clip%1-discord-10mb.mp4").arg(i)));
    }
    const auto exists = [](const QString& path) { return QFileInfo::exists(path); };
    for (auto _ : state) {
        benchmark::DoNotOptimize(quorvin::fitui::CheckOutputs(inputs, outputs, exists));
    }
}
BENCHMARK(BM_CheckOutputs)->Arg(300)->Arg(1000)->Arg(3000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    quorvin::fit::QuietMediaLog();
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
