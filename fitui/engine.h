// SPDX-License-Identifier: MIT
#pragma once

#include "job_settings.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

// The one place that speaks to the fit library: its probe, its plan and its encode, in the
// window's terms. Everything here may be called on any thread.
namespace quorvin::fitui {

// The fit library's names of the codecs and containers it writes, in its order.
QStringList VideoCodecNames();
QStringList ContainerNames();
// Whether the container can hold the codec.
bool Holds(const QString& container, const QString& codec);

// What the probe read of an input, and why it cannot be encoded when it cannot.
struct ProbeFigures {
    bool ok = false;
    QString reason; // when not ok, worded for the user
    double seconds = 0;
    int width = 0;
    int height = 0;
    double fps = 0;
    std::uint64_t bytes = 0;
    std::shared_ptr<const void> media; // the library's own figures, for Plan and Run
};

ProbeFigures ProbeFile(const QString& path);

// The plan of one row before anything is encoded.
struct PlanFigures {
    bool ok = false;
    QString reason; // when not ok
    std::uint64_t videoKbps = 0;
    QString picture; // the picture and frame rate it will encode at, and why
    QString tracks;  // the audio and subtitle tracks kept
};

PlanFigures PlanFile(const ProbeFigures& probe, const JobSettings& settings);

enum class Phase { Probe, Audio, Pass1, Pass2, Verify };

// Called on the encoding thread, in order.
struct JobEvents {
    std::function<void(Phase phase, int attempt, int attempts)> phase;
    std::function<void(double fraction, double speed, double secondsLeft)> progress;
    std::function<void(std::uint64_t bps, std::uint64_t bytes)> attempt;
    std::function<void(const QString& line)> log;
};

struct JobResult {
    bool ok = false;
    bool cancelled = false;
    std::uint64_t bytes = 0; // of the file written, when ok
    std::uint64_t capBytes = 0;
    QString reason; // when neither ok nor cancelled
};

// Stops one job's encode from any thread; the job then leaves no file.
class CancelToken {
public:
    CancelToken();
    ~CancelToken();
    void Cancel();
    bool Cancelled() const;
    struct State;
    State& Shared() const { return *state_; }

private:
    std::unique_ptr<State> state_;
};

// Encodes `input` to `output` under the settings' cap. `overwrite`: the user agreed to replace
// a file at `output`.
JobResult RunJob(const QString& input, const QString& output, const ProbeFigures& probe,
                 const JobSettings& settings, bool overwrite, const JobEvents& events,
                 const CancelToken& token);

} // namespace quorvin::fitui
