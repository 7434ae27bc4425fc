// SPDX-License-Identifier: MIT
// Holds PlanEncode, which works the largest video out, to the bisection it replaced, and
// CountMux, which works MP4's interleaving out from the streams' intervals and keeps its answers,
// to the replay it replaced: the same counts and the same plan, figure for figure, on random
// plans in every container.
//   quorvin_plan_differential [PLANS_PER_CONTAINER]   (1000000 unless given)
#include "random_plans.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using namespace quorvin::plan;

bool Same(const MuxCounts& a, const MuxCounts& b) {
    return a.tracks == b.tracks && a.video_frames == b.video_frames &&
           a.audio_frames == b.audio_frames && a.listed_audio_frames == b.listed_audio_frames &&
           a.chunks == b.chunks && a.chunk_runs == b.chunk_runs && a.audio_bytes == b.audio_bytes &&
           a.ts_audio_packets == b.ts_audio_packets && a.ts_pcrs == b.ts_pcrs &&
           a.ts_table_packets == b.ts_table_packets && a.avi_empty_chunks == b.avi_empty_chunks;
}

bool Same(const Plan& a, const Plan& b) {
    return a.fits == b.fits && a.reason == b.reason && a.cap_bytes == b.cap_bytes &&
           a.duration == b.duration && a.margin_bytes == b.margin_bytes &&
           a.audio_bytes == b.audio_bytes && a.extra_bytes == b.extra_bytes &&
           a.overhead_bytes == b.overhead_bytes && a.video_bytes == b.video_bytes &&
           a.video_bps == b.video_bps && a.video_kbps == b.video_kbps &&
           a.video_frames == b.video_frames && a.audio_frames == b.audio_frames;
}

std::string Text(const Plan& plan) {
    return (plan.fits ? "fits" : "no: " + plan.reason) + " video " +
           std::to_string(plan.video_bytes) + " B, " + std::to_string(plan.video_bps) +
           " bit/s, overhead " + std::to_string(plan.overhead_bytes) + " B";
}

} // namespace

int main(int argc, char** argv) {
    const unsigned long plans = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1000'000;
    RandomPlans random;
    for (const Container container : kAllContainers) {
        unsigned long fitting = 0;
        for (unsigned long i = 0; i < plans; ++i) {
            const PlanRequest request = random.Request(container);
            const MuxLayout layout{request.duration, request.frame_rate, request.audio};
            const MuxCounts counted = CountMux(container, layout);
            const MuxCounts replayed = CountMuxByReplay(container, layout);
            if (!Same(counted, replayed)) {
                std::printf("%s, plan %lu: %llu chunks and %llu runs; by replay %llu and %llu\n",
                            std::string(NameOf(container)).c_str(), i,
                            static_cast<unsigned long long>(counted.chunks),
                            static_cast<unsigned long long>(counted.chunk_runs),
                            static_cast<unsigned long long>(replayed.chunks),
                            static_cast<unsigned long long>(replayed.chunk_runs));
                return 1;
            }
            const Plan worked = PlanEncode(request);
            const Plan searched = PlanEncodeByBisection(request);
            if (!Same(worked, searched)) {
                std::printf("%s, plan %lu: worked out %s; by bisection %s\n",
                            std::string(NameOf(container)).c_str(), i, Text(worked).c_str(),
                            Text(searched).c_str());
                return 1;
            }
            fitting += worked.fits ? 1 : 0;
        }
        std::printf("%s: %lu plans (%lu fit) identical\n", std::string(NameOf(container)).c_str(),
                    plans, fitting);
    }
    return 0;
}
