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
    return a.tracks == b.tracks && a.videoFrames == b.videoFrames &&
           a.audioFrames == b.audioFrames && a.listedAudioFrames == b.listedAudioFrames &&
           a.chunks == b.chunks && a.chunkRuns == b.chunkRuns && a.audioBytes == b.audioBytes &&
           a.tsAudioPackets == b.tsAudioPackets && a.tsPcrs == b.tsPcrs &&
           a.tsTablePackets == b.tsTablePackets && a.aviEmptyChunks == b.aviEmptyChunks;
}

bool Same(const Plan& a, const Plan& b) {
    return a.fits == b.fits && a.reason == b.reason && a.targetBytes == b.targetBytes &&
           a.duration == b.duration && a.marginBytes == b.marginBytes &&
           a.audioBytes == b.audioBytes && a.extraBytes == b.extraBytes &&
           a.overheadBytes == b.overheadBytes && a.videoBytes == b.videoBytes &&
           a.videoBps == b.videoBps && a.videoKbps == b.videoKbps &&
           a.videoFrames == b.videoFrames && a.audioFrames == b.audioFrames;
}

std::string Text(const Plan& plan) {
    return (plan.fits ? "fits" : "no: " + plan.reason) + " video " +
           std::to_string(plan.videoBytes) + " B, " + std::to_string(plan.videoBps) +
           " bit/s, overhead " + std::to_string(plan.overheadBytes) + " B";
}

} // namespace

int main(int argc, char** argv) {
    const unsigned long plans = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1000'000;
    RandomPlans random;
    for (const Container container : kAllContainers) {
        unsigned long fitting = 0;
        for (unsigned long i = 0; i < plans; ++i) {
            const PlanRequest request = random.Request(container);
            const MuxLayout layout{request.duration, request.frameRate, request.audio};
            const MuxCounts counted = CountMux(container, layout);
            const MuxCounts replayed = CountMuxByReplay(container, layout);
            if (!Same(counted, replayed)) {
                std::printf("%s, plan %lu: %llu chunks and %llu runs; by replay %llu and %llu\n",
                            std::string(NameOf(container)).c_str(), i,
                            static_cast<unsigned long long>(counted.chunks),
                            static_cast<unsigned long long>(counted.chunkRuns),
                            static_cast<unsigned long long>(replayed.chunks),
                            static_cast<unsigned long long>(replayed.chunkRuns));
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
