// SPDX-License-Identifier: MIT
// The media module's one way in. Built with hidden symbols: what probe.cpp and verify.cpp call
// of each other stays inside, and the failures' words are the library's, lent at load.
#include "media_module.h"

#include <quorvin/fit/fit.h>

namespace quorvin::fit {
namespace {

const media::Lent* lent = nullptr;

} // namespace

std::string Describe(const Failure& failure) {
    return lent->describe(failure);
}

int ExitCodeOf(const Failure& failure) {
    return lent->exit_code_of(failure);
}

} // namespace quorvin::fit

extern "C" __attribute__((visibility("default"))) const quorvin::fit::media::Table*
QuorvinFitMediaTable(const quorvin::fit::media::Lent* given) {
    using namespace quorvin::fit;
    static const media::Table table = {
        .version = media::kTableVersion,
        .quiet_media_log = &QuietMediaLog,
        .probe = &Probe,
        .measure_packets = &MeasurePackets,
        .verify_whole = &VerifyWhole,
        .check_fittable = &CheckFittable,
        .file_url = &FileUrl,
        .kind_name = &KindName,
        .has_video = [](const MediaInfo& info) { return info.HasVideo(); },
        .audio_streams = [](const MediaInfo& info) { return info.AudioStreams(); },
    };
    quorvin::fit::lent = given;
    return &table;
}
