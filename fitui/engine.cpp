// SPDX-License-Identifier: MIT
#include "engine.h"

#include <quorvin/fit/error.h>
#include <quorvin/fit/media.h>
#include <quorvin/fit/probe.h>

#include <atomic>

namespace quorvin::fitui {
namespace {

constexpr fit::VideoCodec kCodecs[] = {fit::VideoCodec::X264, fit::VideoCodec::X265,
                                       fit::VideoCodec::Vp9, fit::VideoCodec::Av1};
constexpr fit::Container kContainers[] = {fit::Container::Mp4, fit::Container::Mkv,
                                          fit::Container::Webm};

} // namespace

struct CancelToken::State {
    std::atomic<bool> cancelled{false};
};

CancelToken::CancelToken() : state_(std::make_unique<State>()) {}
CancelToken::~CancelToken() = default;
void CancelToken::Cancel() {
    state_->cancelled = true;
}
bool CancelToken::Cancelled() const {
    return state_->cancelled;
}

QStringList VideoCodecNames() {
    QStringList names;
    for (const fit::VideoCodec codec : kCodecs) {
        names.append(QString::fromLatin1(fit::VideoCodecName(codec)));
    }
    return names;
}

QStringList ContainerNames() {
    QStringList names;
    for (const fit::Container container : kContainers) {
        names.append(QString::fromLatin1(fit::ContainerName(container)));
    }
    return names;
}

bool Holds(const QString& container, const QString& codec) {
    const auto c = fit::ContainerOf(("x." + container).toStdString());
    const auto v = fit::VideoCodecNamed(codec.toStdString());
    return c && v && fit::Holds(*c, *v);
}

ProbeFigures ProbeFile(const QString& path) {
    ProbeFigures figures;
    try {
        auto media = std::make_shared<fit::MediaInfo>(fit::Probe(path.toStdString()));
        figures.bytes = media->file_bytes;
        figures.seconds = media->duration_s;
        if (media->video_index >= 0) {
            for (const fit::StreamInfo& stream : media->streams) {
                if (stream.index == media->video_index) {
                    figures.width = stream.width;
                    figures.height = stream.height;
                }
            }
        }
        if (media->fps_den > 0) {
            figures.fps = static_cast<double>(media->fps_num) / media->fps_den;
        }
        fit::CheckFittable(*media, path.toStdString());
        figures.media = media;
        figures.ok = true;
    } catch (const fit::FitError& e) {
        // Waits for the fit library's failure codes, to be worded in the window's language.
        figures.reason = QString::fromStdString(e.what());
    }
    return figures;
}

PlanFigures PlanFile(const ProbeFigures& probe, const JobSettings&) {
    PlanFigures plan;
    // Waits for the fit library's Plan().
    plan.ok = probe.ok;
    return plan;
}

JobResult RunJob(const QString&, const QString&, const ProbeFigures&, const JobSettings&, bool,
                 const JobEvents&, const CancelToken&) {
    JobResult result;
    // Waits for the fit library's job interface (request, observer, cancel token).
    result.reason = QStringLiteral("encoding is not yet available");
    return result;
}

} // namespace quorvin::fitui
