// SPDX-License-Identifier: MIT
// The lines of `quorvin-calc plan --batch`: a tab-separated plan in, one answer line out.
#include "plan_batch.h"

#include "plan_json.h"

#include <quorvin/plan/presets.h>

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace quorvin::cli {
namespace {

using namespace quorvin::plan;

// One batch line: TARGET DURATION AUDIO CONTAINER FPS.
class PlanLines {
public:
    explicit PlanLines(const PlanOptions& options) : options_(options) {}

    bool operator()(std::string_view line, std::string& out) const {
        // A NUL would end the message that quotes its field; as "\0" it is refused the same.
        std::string shown;
        if (line.find('\0') != std::string_view::npos) {
            for (const char c : line) {
                shown += c == '\0' ? std::string_view("\\0") : std::string_view(&c, 1);
            }
            line = shown;
        }
        std::string message;
        try {
            const Plan plan = PlanEncode(RequestOf(line));
            if (plan.fits) {
                Emit(plan, out);
                return true;
            }
            message = plan.reason;
        } catch (const InputError& e) {
            message = e.what();
        }
        if (options_.json) {
            out += BatchErrorJson(message);
        } else {
            out += "error\t" + message + "\n";
        }
        return false;
    }

private:
    static constexpr std::size_t kFields = 5;

    PlanRequest RequestOf(std::string_view line) const {
        std::array<std::string_view, kFields> fields;
        std::size_t count = 0;
        std::size_t start = 0;
        while (true) {
            const std::size_t tab = line.find('\t', start);
            if (count < kFields) {
                fields[count] = line.substr(start, tab - start);
            }
            ++count;
            if (tab == std::string_view::npos) {
                break;
            }
            start = tab + 1;
        }
        if (count != kFields) {
            throw InputError("expected 5 tab-separated fields TARGET DURATION AUDIO CONTAINER "
                             "FPS, found " +
                             std::to_string(count));
        }
        PlanRequest request;
        request.cap_bytes = ParseCap(fields[0]);
        request.duration = ParseDuration(fields[1]);
        request.container = ParseContainer(fields[3]);
        request.frame_rate = ParseFrameRate(fields[4]);
        if (fields[2] != "-") {
            std::string_view tracks = fields[2];
            while (true) {
                const std::size_t comma = tracks.find(',');
                request.audio.push_back(ParseAudioTrack(tracks.substr(0, comma)));
                if (comma == std::string_view::npos) {
                    break;
                }
                tracks.remove_prefix(comma + 1);
            }
        }
        request.extra_bytes = options_.extra_bytes.value_or(0);
        request.margin = options_.margin.value_or(Rational{});
        return request;
    }

    void Emit(const Plan& plan, std::string& out) const {
        if (options_.json) {
            out += BatchPlanJson(plan);
            return;
        }
        out += std::to_string(plan.video_kbps) + "\t" + std::to_string(plan.video_bps) + "\t" +
               std::to_string(plan.video_bytes) + "\t" + std::to_string(plan.overhead_bytes) + "\n";
    }

    PlanOptions options_;
};

} // namespace

LineHandler PlanLineHandler(const PlanOptions& options) {
    return PlanLines{options};
}

} // namespace quorvin::cli
