// SPDX-License-Identifier: MIT
// The fit library's failures in the window's words: each code with its figures, so that the
// Italian window says them in Italian. The library's own and the system's words (detail) are
// shown as they come.
#include "engine.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLocale>

#include <cstring>

namespace quorvin::fitui {
namespace {

class Failures {
    Q_DECLARE_TR_FUNCTIONS(Failures)

public:
    static QString Of(const fit::Failure& f);
};

QString Bytes(std::uint64_t bytes) {
    return Failures::tr("%1 B").arg(QLocale().toString(qulonglong(bytes)));
}

QString Step(const fit::Failure& f) {
    switch (f.phase) {
    case Phase::Probe:
        return Failures::tr("probe");
    case Phase::Audio:
        return Failures::tr("audio");
    case Phase::Pass1:
        return Failures::tr("pass 1");
    case Phase::Pass2:
        return f.attempt > 0 ? Failures::tr("pass 2, attempt %1").arg(f.attempt)
                             : Failures::tr("pass 2");
    case Phase::Verify:
        return Failures::tr("check");
    case Phase::Commit:
        break;
    }
    return Failures::tr("commit");
}

QString Detail(const fit::Failure& f) {
    return QString::fromStdString(f.detail).trimmed();
}

QString Name(const fit::Failure& f) {
    return QFileInfo(QString::fromStdString(f.path.string())).fileName();
}

QString Path(const fit::Failure& f) {
    return QString::fromStdString(f.path.string());
}

QString Failures::Of(const fit::Failure& f) {
    using C = fit::FailureCode;
    const QString name = QString::fromStdString(f.name);
    const QString container = QString::fromStdString(f.container);
    switch (f.code) {
    case C::InputUnreadable:
        return tr("cannot read %1: %2").arg(Name(f), Detail(f));
    case C::InputNotFile:
        return tr("%1 is not a regular file").arg(Name(f));
    case C::OutputIsInput:
        return tr("the output %1 is the input file; change the name pattern").arg(Name(f));
    case C::OutputExists:
        return tr("%1 exists already").arg(Name(f));
    case C::OutputNotFile:
        return tr("the output %1 is not a regular file").arg(Name(f));
    case C::OutputFolderMissing:
        return tr("the output folder %1 does not exist").arg(Path(f));
    case C::TempFailed:
        return tr("cannot make a temporary file in %1: %2").arg(Path(f), Detail(f));
    case C::FfmpegMissing:
        return f.path.empty() ? tr("ffmpeg is not installed (Debian: apt install ffmpeg)")
                              : tr("QUORVIN_FFMPEG names %1, which is not a program").arg(Path(f));
    case C::FfmpegFailed:
        if (f.signal > 0) {
            const char* abbrev = sigabbrev_np(f.signal);
            return tr("ffmpeg failed in %1, killed by %2: %3")
                .arg(Step(f),
                     abbrev != nullptr ? QStringLiteral("SIG") + QLatin1String(abbrev)
                                       : QString::number(f.signal),
                     Detail(f));
        }
        return tr("ffmpeg failed in %1, exit %2: %3").arg(Step(f)).arg(f.exit_code).arg(Detail(f));
    case C::EncoderMissing:
        return tr("this ffmpeg has no %1 encoder").arg(name);
    case C::MediaUnreadable:
        return tr("cannot be read as a video: %1").arg(Detail(f));
    case C::NoVideo:
        return tr("has no video stream");
    case C::NoDuration:
        return tr("has no known running time, so no bitrate can be planned");
    case C::VideoNotHeld:
        return tr("%1 cannot hold %2 video: choose vp9 or av1").arg(container, name);
    case C::AudioNotHeld:
        return tr("%1 cannot hold the input's %2 audio").arg(container, name);
    case C::AudioCodecNotHeld:
        return tr("%1 cannot hold %2 audio: use %3")
            .arg(container, name, QString::fromStdString(f.detail));
    case C::NoRoomForVideo: {
        QString text =
            f.video_bps > 0
                ? tr("the cap of %1 leaves too little for video: the audio takes %2 and the "
                     "container about %3, which leaves %4 bit/s")
                      .arg(Bytes(f.cap_bytes), Bytes(f.audio_bytes), Bytes(f.overhead_bytes))
                      .arg(f.video_bps)
                : tr("the cap of %1 leaves no room for video: the audio takes %2 and the "
                     "container about %3")
                      .arg(Bytes(f.cap_bytes), Bytes(f.audio_bytes), Bytes(f.overhead_bytes));
        const bool copied = f.name == "copy";
        if (f.audio_bytes * 2 > f.cap_bytes) {
            text += copied ? tr("; the copied audio alone takes most of the cap")
                           : tr("; the audio alone takes most of the cap");
        }
        const QString bps = QLocale().toString(qulonglong(f.room_video_bps));
        if (f.room_audio_kbps > 0) {
            text += copied ? tr("; encoded at %1 kbit/s, the audio would leave %2 bit/s for the "
                                "video")
                                 .arg(f.room_audio_kbps)
                                 .arg(bps)
                           : tr("; an audio rate of %1 kbit/s (%2 kbit/s now) would leave %3 "
                                "bit/s for the video")
                                 .arg(f.room_audio_kbps)
                                 .arg(f.audio_kbps)
                                 .arg(bps);
        } else if (f.room_cap_bytes > 0) {
            text += f.room_cap_audio_kbps > 0
                        ? tr("; no audio rate leaves room under it, but a cap of %1 would, with "
                             "the audio at %2 kbit/s")
                              .arg(Bytes(f.room_cap_bytes))
                              .arg(f.room_cap_audio_kbps)
                        : tr("; a cap of %1 would leave room").arg(Bytes(f.room_cap_bytes));
        }
        return text;
    }
    case C::CapTooLarge:
        return tr("the cap of %1 is beyond any size this video can use: it would take %2 bit/s "
                  "of video; choose a smaller cap")
            .arg(Bytes(f.cap_bytes), QLocale().toString(qulonglong(f.video_bps)));
    case C::IgnoresRate:
        return tr("the encoder %1 ignores the bitrate: it made %2 whatever rate it was given, "
                  "over the cap of %3")
            .arg(name, Bytes(f.size_bytes), Bytes(f.cap_bytes));
    case C::NoFit:
        return tr("none of %n attempt(s) fit under the cap of %1; the smallest was %2", nullptr,
                  f.attempts)
            .arg(Bytes(f.cap_bytes), Bytes(f.size_bytes));
    case C::NotVerified:
        return tr("the encoded file did not read back whole: %1").arg(Detail(f));
    case C::OutputAppeared:
        return tr("%1 appeared during the encode and was kept").arg(Name(f));
    case C::CommitFailed:
        return tr("cannot put the finished file at %1: %2").arg(Path(f), Detail(f));
    case C::Cancelled:
        return tr("cancelled");
    case C::NoSuchAudioTrack:
        return tr("%1 has no audio track %2").arg(Name(f)).arg(f.attempt);
    case C::Other:
        break;
    }
    return Detail(f);
}

} // namespace

QString Words(const fit::Failure& failure) {
    return Failures::Of(failure);
}

} // namespace quorvin::fitui
