// SPDX-License-Identifier: MIT
// The window's speed beside two yardsticks run the same way: a bare Qt window of its size, and
// that window holding one label in the form's face. Start-up and peak memory are measured from
// outside, over whole processes; a keystroke's CPU time inside this one, against a bare
// QLineEdit. Figures only: nothing here passes or fails.
#include "Unit1.h"

#include <quorvin/settings/registry.h>

#include <QApplication>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTest>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// A stored worked example, as the program's own store keeps it on Linux.
fs::path StoredSettings() {
    static const fs::path home = [] {
        fs::path dir = fs::temp_directory_path() / ("quorvin-bench-" + std::to_string(getpid()));
        fs::create_directories(dir / "Varnesso");
        std::ofstream(dir / "Varnesso" / "Quorvin.reg", std::ios::binary)
            << "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\software\\Varnesso\\Quorvin]\r\n"
               "\"WndPosX\"=dword:00000064\r\n\"WndPosY\"=dword:00000064\r\n"
               "\"Durata\"=dword:0000005a\r\n\"Audio\"=\"128\"\r\n"
               "\"Dimensione\"=dword:000002bc\r\n\"Modalita\"=dword:00000008\r\n"
               "\"Lingua\"=\"English\"\r\n";
        return dir;
    }();
    return home;
}

fs::path Beside(const char* program) {
    return fs::read_symlink("/proc/self/exe").parent_path() / program;
}

struct Launch {
    double seconds = 0;
    long peak_kib = 0;
};

// Starts the program and waits for its "ready" line: the time between, and the peak resident
// memory that the line reports.
Launch StartOnce(const fs::path& program) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) {
        std::perror("pipe");
        std::exit(1);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
    const std::string path = program.string();
    std::vector<char*> arguments{const_cast<char*>(path.c_str()), nullptr};

    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    if (posix_spawn(&child, path.c_str(), &actions, nullptr, arguments.data(), environ) != 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
    close(pipe_ends[1]);
    char line[64] = {};
    const ssize_t got = read(pipe_ends[0], line, sizeof line - 1);
    const auto ready = std::chrono::steady_clock::now();
    close(pipe_ends[0]);
    posix_spawn_file_actions_destroy(&actions);

    int status = 0;
    waitpid(child, &status, 0);
    long peak = 0;
    if (got <= 0 || std::sscanf(line, "ready %ld", &peak) != 1 || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s did not report a ready window\n", path.c_str());
        std::exit(1);
    }
    return {std::chrono::duration<double>(ready - start).count(), peak};
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The three programs started in turn, round after round, so that a busy machine slows each
// alike; each figure is the median of its rounds.
void BM_StartUntilReady(benchmark::State& state) {
    setenv("XDG_CONFIG_HOME", StoredSettings().c_str(), 1);
    const std::vector<std::pair<const char*, const char*>> programs = {
        {"bare", "yardstick_bare"},
        {"label", "yardstick_label"},
        {"quorvin", "quorvin_probe"},
#ifdef QUORVIN_BENCH_FIT_WINDOW
        {"fit", "quorvin_fit_probe"}, // Quorvin Fit's window
#endif
    };
    constexpr int kRounds = 10;
    std::map<std::string, std::vector<double>> seconds;
    std::map<std::string, std::vector<double>> peaks;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            for (const auto& [name, program] : programs) {
                const Launch run = StartOnce(Beside(program));
                seconds[name].push_back(run.seconds);
                peaks[name].push_back(static_cast<double>(run.peak_kib));
            }
        }
    }
    for (const auto& [name, program] : programs) {
        state.counters[std::string(name) + "_ms"] = Median(seconds[name]) * 1e3;
        state.counters[std::string(name) + "_KiB"] = Median(peaks[name]);
    }
}
BENCHMARK(BM_StartUntilReady)->Iterations(1)->Unit(benchmark::kMillisecond);

quorvin::FormServices MemoryServices() {
    auto hive = std::make_shared<quorvin::MemoryRegistry::Hive>();
    return {[hive] { return std::make_unique<quorvin::MemoryRegistry>(hive); },
            [](const std::string&) {}, [](const std::string&) {}, [] {}};
}

double ProcessCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Keystrokes that change the running time, so the results change: "9" and "90" in turn, with
// the events the keyboard sends and the repaint that follows. Returns the CPU time they took.
double TypeInto(QWidget& window, QLineEdit* field, int keystrokes) {
    window.activateWindow();
    if (!QTest::qWaitForWindowActive(&window)) {
        std::fprintf(stderr, "a window did not become active\n");
        std::exit(1);
    }
    field->setFocus();
    // Both windows repaint for the change of the active one; that is no keystroke's cost.
    QTest::qWait(30);
    const double start = ProcessCpuSeconds();
    for (int i = 0; i < keystrokes; ++i) {
        QTest::keyClick(window.windowHandle(),
                        field->text() == "9" ? Qt::Key_0 : Qt::Key_Backspace);
        QCoreApplication::processEvents();
    }
    return ProcessCpuSeconds() - start;
}

// The window's running-time field and a bare QLineEdit in a window of the same size, typed into
// by turns, block after block, so that a busy machine slows both alike.
void BM_KeystrokeBesideBareLineEdit(benchmark::State& state) {
    quorvin::TForm1 form(MemoryServices());
    form.show();
    QWidget bare;
    bare.setFixedSize(form.size());
    bare.setFont(form.font());
    bare.move(form.pos() + QPoint(form.width() + 20, 0));
    auto* field = new QLineEdit(&bare);
    field->setGeometry(form.Edit1->geometry());
    bare.show();
    if (!QTest::qWaitForWindowExposed(&form) || !QTest::qWaitForWindowExposed(&bare)) {
        state.SkipWithError("the windows did not show");
        return;
    }
    form.Edit1->setText("9");
    field->setText("9");
    constexpr int kBlock = 25;
    double quorvin = 0;
    double line_edit = 0;
    for (auto _ : state) {
        line_edit += TypeInto(bare, field, kBlock);
        const double spent = TypeInto(form, form.Edit1, kBlock);
        state.SetIterationTime(spent / kBlock);
        quorvin += spent;
    }
    if (form.Edit1->text().size() > 2 || field->text().size() > 2) {
        state.SkipWithError("a keystroke missed its field");
    }
    const double keystrokes = static_cast<double>(state.iterations()) * kBlock;
    state.counters["quorvin_us"] = quorvin / keystrokes * 1e6;
    state.counters["lineedit_us"] = line_edit / keystrokes * 1e6;
}
BENCHMARK(BM_KeystrokeBesideBareLineEdit)
    ->UseManualTime()
    ->Iterations(40)
    ->Unit(benchmark::kMicrosecond);

// The handler alone: rule A, the calculation and the two result labels.
void BM_Edit1ChangeHandler(benchmark::State& state) {
    quorvin::TForm1 form(MemoryServices());
    form.show();
    form.activateWindow();
    if (!QTest::qWaitForWindowActive(&form)) {
        state.SkipWithError("the window did not become active");
        return;
    }
    bool zero = true;
    for (auto _ : state) {
        {
            const QSignalBlocker quiet(form.Edit1);
            form.Edit1->setText(zero ? "90" : "9");
        }
        form.Edit1Change();
        zero = !zero;
    }
    QCoreApplication::processEvents();
}

BENCHMARK(BM_Edit1ChangeHandler)->Unit(benchmark::kMicrosecond);

// Prints the ratios the window is held to, from the runs' means.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // With repetitions, each figure is the median of them.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") {
                continue;
            }
            const std::string name = run.run_name.function_name;
            cpu_[name] = run.GetAdjustedCPUTime();
            real_[name] = run.GetAdjustedRealTime();
            for (const auto& [counter, value] : run.counters) {
                counters_[counter] = value.value;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        const auto ratio = [](const std::map<std::string, double>& figures, const char* a,
                              const char* b) {
            const auto x = figures.find(a);
            const auto y = figures.find(b);
            return x == figures.end() || y == figures.end() || y->second == 0
                       ? 0.0
                       : x->second / y->second;
        };
        std::printf("\nQuorvin beside its yardsticks (goals in brackets):\n");
        std::printf("  start-up / bare window     %.2fx\n",
                    ratio(counters_, "quorvin_ms", "bare_ms"));
        std::printf("  start-up / one label       %.2fx  (at most 1.10x)\n",
                    ratio(counters_, "quorvin_ms", "label_ms"));
        if (counters_.count("fit_ms") != 0) {
            std::printf("  Quorvin Fit / one label    %.2fx  (at most 1.30x)\n",
                        ratio(counters_, "fit_ms", "label_ms"));
        }
        std::printf("  peak RSS / bare window     %.2fx\n",
                    ratio(counters_, "quorvin_KiB", "bare_KiB"));
        std::printf("  peak RSS / one label       %.2fx  (at most 1.05x)\n",
                    ratio(counters_, "quorvin_KiB", "label_KiB"));
        std::printf("  keystroke CPU / QLineEdit  %.2fx  (at most 1.20x)\n",
                    ratio(counters_, "quorvin_us", "lineedit_us"));
        const auto handler = real_.find("BM_Edit1ChangeHandler");
        if (handler != real_.end()) {
            std::printf("  keystroke handler          %.1f us  (under 50 us)\n", handler->second);
        }
    }

private:
    std::map<std::string, double> cpu_;
    std::map<std::string, double> real_;
    std::map<std::string, double> counters_;
};
} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::error_code ignored;
    fs::remove_all(StoredSettings(), ignored);
    return 0;
}
