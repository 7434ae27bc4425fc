// SPDX-License-Identifier: MIT
#pragma once

#include "job_settings.h"

#include <quorvin/fit/cancel.h>
#include <quorvin/fit/failure.h>
#include <quorvin/fit/fit.h>

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

// The one place that speaks to the fit library: its probe, its plan and its encode, in the
// window's terms. Everything here may be called on any thread.
namespace quorvin::fitui {

using fit::CancelToken;
using fit::Phase;

// The fit library's names of the codecs and containers it writes, in its order.
QStringList VideoCodecNames();
QStringList ContainerNames();

// A failure of the library in the window's language.
QString Words(const fit::Failure& failure);

// What the probe read of an input, and why it cannot be encoded when it cannot.
struct ProbeFigures {
    bool ok = false;
    QString reason;                      // when not ok, worded for the user
    std::optional<fit::Failure> failure; // the reason's figures, to word it again
    double seconds = 0;
    int width = 0;
    int height = 0;
    double fps = 0;
    std::uint64_t bytes = 0;
    std::shared_ptr<const fit::MediaInfo> media; // for Plan and Run
};

ProbeFigures ProbeFile(const QString& path);

// The plan of one row before anything is encoded.
struct PlanFigures {
    bool ok = false;
    QString reason; // when not ok
    std::uint64_t video_kbps = 0;
    int width = 0; // the picture it will encode at
    int height = 0;
    QString picture;      // that picture and its frame rate, and why
    int audio_tracks = 0; // written
    int subtitles = 0;    // written, as they are or converted
    int attachments = 0;  // written
    int not_held = 0;     // streams the container cannot hold
    QString tracks;       // what becomes of the other streams
    JobSettings settings; // what it was planned with
};

// The request a row's encode is made of.
fit::FitRequest RequestFor(const QString& input, const QString& output, const JobSettings& settings,
                           bool overwrite);

PlanFigures PlanFile(const ProbeFigures& probe, const JobSettings& settings);

// Called on the encoding thread, in order.
struct JobEvents {
    std::function<void(const fit::Stage& stage)> stage;
    std::function<void(const fit::ProgressReport& progress)> progress;
};

struct JobResult {
    bool ok = false;
    bool cancelled = false;
    std::uint64_t bytes = 0; // of the file written, when ok
    std::uint64_t cap_bytes = 0;
    std::optional<double> ssim;          // when measured
    QString reason;                      // when neither ok nor cancelled
    std::optional<fit::Failure> failure; // the reason's figures, to word it again
};

// Encodes `input` to `output` under the settings' cap. `overwrite`: the user agreed to replace
// a file at `output`.
JobResult RunJob(const QString& input, const QString& output, const JobSettings& settings,
                 bool overwrite, const JobEvents& events, const CancelToken& token);

} // namespace quorvin::fitui
