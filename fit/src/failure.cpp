// SPDX-License-Identifier: MIT
#include <quorvin/fit/error.h>
#include <quorvin/fit/failure.h>
#include <quorvin/fit/media.h>
#include <quorvin/plan/units.h>

#include <cstring>

namespace quorvin::fit {
namespace {

std::string SignalName(int signal) {
    const char* abbrev = sigabbrev_np(signal);
    return abbrev ? std::string("SIG") + abbrev : "signal " + std::to_string(signal);
}

std::string Step(const Failure& f) {
    std::string step = PhaseName(f.phase);
    if (f.phase == Phase::Pass2 && f.attempt > 0) {
        step += " #" + std::to_string(f.attempt);
    }
    return step;
}

} // namespace

std::string Grouped(std::uint64_t value) {
    const std::string digits = std::to_string(value);
    std::string grouped;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            grouped += ',';
        }
        grouped += digits[i];
    }
    return grouped;
}

const char* PhaseName(Phase phase) {
    switch (phase) {
    case Phase::Probe:
        return "probe";
    case Phase::Audio:
        return "audio";
    case Phase::Pass1:
        return "pass 1";
    case Phase::Pass2:
        return "pass 2";
    case Phase::Verify:
        return "verify";
    case Phase::Commit:
        break;
    }
    return "commit";
}

const char* FailureCodeName(FailureCode code) {
    switch (code) {
    case FailureCode::InputUnreadable:
        return "input-unreadable";
    case FailureCode::InputNotFile:
        return "input-not-file";
    case FailureCode::OutputIsInput:
        return "output-is-input";
    case FailureCode::OutputExists:
        return "output-exists";
    case FailureCode::OutputNotFile:
        return "output-not-file";
    case FailureCode::OutputFolderMissing:
        return "output-folder-missing";
    case FailureCode::TempFailed:
        return "temp-failed";
    case FailureCode::FfmpegMissing:
        return "ffmpeg-missing";
    case FailureCode::FfmpegFailed:
        return "ffmpeg-failed";
    case FailureCode::EncoderMissing:
        return "encoder-missing";
    case FailureCode::MediaUnreadable:
        return "media-unreadable";
    case FailureCode::NoVideo:
        return "no-video";
    case FailureCode::NoDuration:
        return "no-duration";
    case FailureCode::VideoNotHeld:
        return "video-not-held";
    case FailureCode::AudioNotHeld:
        return "audio-not-held";
    case FailureCode::AudioCodecNotHeld:
        return "audio-codec-not-held";
    case FailureCode::NoSuchAudioTrack:
        return "no-such-audio-track";
    case FailureCode::NoRoomForVideo:
        return "no-room-for-video";
    case FailureCode::CapTooLarge:
        return "cap-too-large";
    case FailureCode::IgnoresRate:
        return "ignores-rate";
    case FailureCode::NoFit:
        return "no-fit";
    case FailureCode::NotVerified:
        return "not-verified";
    case FailureCode::OutputAppeared:
        return "output-appeared";
    case FailureCode::CommitFailed:
        return "commit-failed";
    case FailureCode::Cancelled:
        return "cancelled";
    case FailureCode::Other:
        break;
    }
    return "other";
}

int ExitCodeOf(const Failure& failure) {
    switch (failure.code) {
    case FailureCode::OutputIsInput:
    case FailureCode::OutputExists:
    case FailureCode::OutputNotFile:
    case FailureCode::OutputFolderMissing:
    case FailureCode::VideoNotHeld:
    case FailureCode::AudioNotHeld:
    case FailureCode::AudioCodecNotHeld:
    case FailureCode::NoSuchAudioTrack:
        return kExitUsage;
    case FailureCode::Cancelled:
        return failure.signal > 0 ? 128 + failure.signal : kExitFailed;
    default:
        return kExitFailed;
    }
}

std::string Describe(const Failure& f) {
    const std::string path = f.path.string();
    switch (f.code) {
    case FailureCode::InputUnreadable:
        return "cannot read " + path + ": " + f.detail;
    case FailureCode::InputNotFile:
        return path + " is not a regular file";
    case FailureCode::OutputIsInput:
        return "OUTPUT " + path + " is the input file; choose another name";
    case FailureCode::OutputExists:
        return "OUTPUT " + path + " exists; use --force to replace it";
    case FailureCode::OutputNotFile:
        return "OUTPUT " + path + " is not a regular file";
    case FailureCode::OutputFolderMissing:
        return "the folder of OUTPUT, " + path + ", does not exist";
    case FailureCode::TempFailed:
        return "cannot make a private folder in " + path + ": " + f.detail;
    case FailureCode::FfmpegMissing:
        if (!path.empty()) {
            return "QUORVIN_FFMPEG names " + path + ", which is not an executable file";
        }
        return "ffmpeg was not found on PATH: install it (Debian: apt install ffmpeg) or set "
               "QUORVIN_FFMPEG to its path";
    case FailureCode::FfmpegFailed:
        return "ffmpeg failed (" + Step(f) + ", " +
               (f.signal > 0 ? "killed by " + SignalName(f.signal)
                             : "exit " + std::to_string(f.exit_code)) +
               "):" + f.detail;
    case FailureCode::EncoderMissing:
        return path + " has no " + f.name + " encoder (see ffmpeg -encoders)";
    case FailureCode::MediaUnreadable:
        return "cannot read " + path + " as media: " + f.detail;
    case FailureCode::NoVideo:
        return path + " has no video stream";
    case FailureCode::NoDuration:
        return path + " has no known duration, so no bitrate can be planned";
    case FailureCode::VideoNotHeld:
        return f.container + " cannot hold " + f.name + " video: use " +
               plan::ChoiceText(
                   VideoCodecNames(ContainerOf("x." + f.container).value_or(Container::Webm)));
    case FailureCode::AudioNotHeld:
        return f.container + " cannot hold the input's " + f.name +
               " audio: choose --audio-codec " + f.detail;
    case FailureCode::AudioCodecNotHeld:
        return f.container + " cannot hold " + f.name + " audio: use " + f.detail;
    case FailureCode::NoSuchAudioTrack:
        return "--audio-tracks names track " + std::to_string(f.attempt) + ", but " +
               f.path.string() + " has " +
               (f.attempts == 0
                    ? std::string("no audio tracks")
                    : std::to_string(f.attempts) + " audio track" + (f.attempts == 1 ? "" : "s"));
    case FailureCode::NoRoomForVideo: {
        std::string text = "the cap of " + Grouped(f.cap_bytes) +
                           " B leaves no room for video: the audio takes " +
                           Grouped(f.audio_bytes) + " B and the container about " +
                           Grouped(f.overhead_bytes) + " B";
        if (f.extra_bytes > 0) {
            text += ", the subtitles, chapters, attachments and metadata " +
                    Grouped(f.extra_bytes) + " B";
        }
        if (f.video_bps > 0) {
            text += ", which leaves " + std::to_string(f.video_bps) + " bit/s for the video";
        }
        const bool copied = f.name == "copy";
        const std::string usual =
            AudioCodecName(UsualAudio(ContainerOf("x." + f.container).value_or(Container::Mp4)));
        const bool most = f.audio_bytes * 2 > f.cap_bytes;
        if (most) {
            text += copied ? "; the copied audio alone takes most of the cap"
                           : "; the audio alone takes most of the cap";
        }
        if (f.room_audio_kbps > 0) {
            text += std::string(most ? ": " : "; ") +
                    (copied ? "choose --audio-codec " + usual + " with a low --audio-kbps; "
                            : "choose a lower --audio-kbps (" + std::to_string(f.audio_kbps) +
                                  " now); ");
            text += std::to_string(f.room_audio_kbps) + " would leave " +
                    Grouped(f.room_video_bps) + " bit/s for the video";
        } else if (f.room_cap_bytes > 0) {
            const std::string cap = "a cap of " + Grouped(f.room_cap_bytes) + " B would";
            // The rate is named even when it is today's: the automatic one may differ there.
            text += f.room_cap_audio_kbps > 0
                        ? "; no audio rate leaves room under it, but " + cap + ", with " +
                              (copied ? "--audio-codec " + usual + " " : std::string()) +
                              "--audio-kbps " + std::to_string(f.room_cap_audio_kbps)
                        : "; " + cap + " leave room";
        }
        return text;
    }
    case FailureCode::CapTooLarge:
        return "the cap of " + Grouped(f.cap_bytes) +
               " B is beyond any size this clip can use: it would take " + Grouped(f.video_bps) +
               " bit/s of video, and the encoders take at most 1,000,000,000; give a smaller "
               "--max";
    case FailureCode::IgnoresRate:
        return "the encoder does not come down to the bitrate: " + f.name + " made " +
               Grouped(f.size_bytes) + " B at the lowest rate tried, over the cap of " +
               Grouped(f.cap_bytes) + " B; a cap of " + Grouped(f.size_bytes) +
               " B is within reach, or a smaller --scale";
    case FailureCode::NoFit:
        return "no attempt of " + std::to_string(f.attempts) + " fit under the cap of " +
               Grouped(f.cap_bytes) + " B; the smallest was " + Grouped(f.size_bytes) +
               " B, so a cap of " + Grouped(f.size_bytes) + " B is within reach";
    case FailureCode::NotVerified:
        return "the encoded file is not whole: " + f.detail;
    case FailureCode::OutputAppeared:
        return "OUTPUT " + path + " appeared during the encode; use --force to replace it";
    case FailureCode::CommitFailed:
        return "cannot move the finished file to " + path + ": " + f.detail;
    case FailureCode::Cancelled:
        return f.signal > 0 ? "stopped by " + SignalName(f.signal) : "cancelled";
    case FailureCode::Other:
        break;
    }
    return f.detail;
}

} // namespace quorvin::fit
