// SPDX-License-Identifier: MIT
#include "engine.h"

#include <quorvin/fit/error.h>
#include <quorvin/fit/media.h>
#include <quorvin/fit/probe.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QLocale>

namespace quorvin::fitui {
namespace {

class Texts {
    Q_DECLARE_TR_FUNCTIONS(Texts)
};

class Forwarder : public fit::Observer {
public:
    explicit Forwarder(const JobEvents& events) : events_(events) {}
    void OnStage(const fit::Stage& stage) override {
        if (events_.stage) {
            events_.stage(stage);
        }
    }
    void OnProgress(const fit::ProgressReport& progress) override {
        if (events_.progress) {
            events_.progress(progress);
        }
    }

private:
    const JobEvents& events_;
};

// Counts what becomes of the streams beside the film, and words it.
void CountTracks(const fit::FitPlan& plan, PlanFigures& figures) {
    for (const fit::StreamPlan& stream : plan.streams) {
        if (stream.Written()) {
            figures.audio_tracks += stream.kind == fit::StreamKind::Audio ? 1 : 0;
            figures.subtitles += stream.kind == fit::StreamKind::Subtitle ? 1 : 0;
            figures.attachments += stream.kind == fit::StreamKind::Attachment ? 1 : 0;
        } else if (stream.why != fit::StreamWhy::CoverPicture &&
                   stream.why != fit::StreamWhy::NotChosen &&
                   stream.why != fit::StreamWhy::NoSubtitles) {
            // What the user left out by choice is not news; what the container cannot hold is.
            ++figures.not_held;
        }
    }
    QStringList parts;
    if (figures.audio_tracks == 0) {
        parts.append(Texts::tr("no audio"));
    } else if (plan.audio_kbps > 0) {
        parts.append(Texts::tr("%n audio track(s) at %1 kbit/s %2", nullptr, figures.audio_tracks)
                         .arg(plan.audio_kbps)
                         .arg(QString::fromLatin1(fit::AudioCodecName(plan.audio))));
    } else {
        parts.append(Texts::tr("%n audio track(s) copied", nullptr, figures.audio_tracks));
    }
    if (figures.subtitles > 0) {
        parts.append(Texts::tr("%n subtitle track(s)", nullptr, figures.subtitles));
    }
    if (figures.attachments > 0) {
        parts.append(Texts::tr("%n attachment(s)", nullptr, figures.attachments));
    }
    if (figures.not_held > 0) {
        parts.append(
            Texts::tr("%n stream(s) the container cannot hold", nullptr, figures.not_held));
    }
    figures.tracks = parts.join(QStringLiteral(", "));
}

} // namespace

QStringList VideoCodecNames() {
    QStringList names;
    for (const std::string_view name : fit::VideoCodecNames()) {
        names.append(QString::fromLatin1(name));
    }
    return names;
}

QStringList ContainerNames() {
    QStringList names;
    for (const std::string_view name : fit::ContainerNames()) {
        names.append(QString::fromLatin1(name));
    }
    return names;
}

ProbeFigures ProbeFile(const QString& path) {
    ProbeFigures figures;
    const std::filesystem::path file = path.toStdString();
    // A pipe would hold the probe until a writer came, and the program's exit with it.
    if (const QFileInfo info(path); info.exists() && !info.isFile()) {
        figures.failure = fit::Failure{.code = fit::FailureCode::InputNotFile, .path = file};
        figures.reason = Words(*figures.failure);
        return figures;
    }
    try {
        auto media = std::make_shared<fit::MediaInfo>(fit::Probe(file));
        figures.bytes = media->file_bytes;
        figures.seconds = media->duration_s;
        for (const fit::StreamInfo& stream : media->streams) {
            if (stream.index == media->video_index) {
                figures.width = stream.width;
                figures.height = stream.height;
            }
        }
        if (media->fps_den > 0) {
            figures.fps = static_cast<double>(media->fps_num) / media->fps_den;
        }
        fit::CheckFittable(*media, file);
        figures.media = std::move(media);
        figures.ok = true;
    } catch (const fit::FitError& e) {
        figures.failure = e.Fault();
        figures.reason = Words(*figures.failure);
    }
    return figures;
}

fit::FitRequest RequestFor(const QString& input, const QString& output, const JobSettings& settings,
                           bool overwrite) {
    fit::FitRequest request;
    request.input = input.toStdString();
    request.output = output.toStdString();
    request.cap_bytes = CapBytes(settings).value_or(0);
    request.container =
        fit::ContainerOf("x." + settings.container.toStdString()).value_or(fit::Container::Mp4);
    request.video =
        fit::VideoCodecNamed(settings.video_codec.toStdString()).value_or(fit::VideoCodec::X264);
    request.audio_kbps = settings.audio_kbps;
    request.force = overwrite;
    request.measure_quality = settings.measure_quality;
    if (settings.keep_picture) {
        request.scale.mode = fit::ScaleChoice::Keep;
        request.fps.mode = fit::FpsChoice::Keep;
    }
    return request;
}

PlanFigures PlanFile(const ProbeFigures& probe, const JobSettings& settings) {
    PlanFigures figures;
    figures.settings = settings;
    if (!probe.ok || !probe.media) {
        figures.reason = probe.reason;
        return figures;
    }
    try {
        const fit::FitPlan plan =
            fit::Plan(RequestFor(QString(), QString(), settings, false), *probe.media);
        figures.video_kbps = plan.video_bps / 1000;
        const QLocale locale;
        const fit::Picture& picture = plan.picture;
        figures.width = picture.width;
        figures.height = picture.height;
        const QString fps =
            picture.fps_den > 0 ? locale.toString(picture.Fps(), 'g', 4) : QStringLiteral("?");
        figures.picture =
            plan.picture_why == fit::PictureWhy::Source
                ? Texts::tr("%1×%2 at %3 fps, as the input's")
                      .arg(picture.width)
                      .arg(picture.height)
                      .arg(fps)
                : Texts::tr("%1×%2 at %3 fps, smaller than the input's: too few bits per pixel")
                      .arg(picture.width)
                      .arg(picture.height)
                      .arg(fps);
        CountTracks(plan, figures);
        figures.ok = true;
    } catch (const fit::FitError& e) {
        figures.reason = Words(e.Fault());
    }
    return figures;
}

JobResult RunJob(const QString& input, const QString& output, const JobSettings& settings,
                 bool overwrite, const JobEvents& events, const CancelToken& token) {
    JobResult result;
    const fit::FitRequest request = RequestFor(input, output, settings, overwrite);
    result.cap_bytes = request.cap_bytes;
    Forwarder forwarder(events);
    const fit::FitOutcome outcome = fit::Fit(request, forwarder, token);
    if (outcome.chosen && *outcome.chosen < outcome.attempts.size()) {
        result.ok = true;
        result.bytes = outcome.attempts[*outcome.chosen].size_bytes;
        result.ssim = outcome.ssim;
    } else if (outcome.failure && outcome.failure->code == fit::FailureCode::Cancelled) {
        result.cancelled = true;
    } else if (outcome.failure) {
        result.failure = outcome.failure;
        result.reason = Words(*outcome.failure);
    } else {
        result.reason = Texts::tr("no file was written");
    }
    return result;
}

} // namespace quorvin::fitui
