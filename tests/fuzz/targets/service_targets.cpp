// Small services around the download: the sponsor segments and GitHub's
// answers of the update check.
#include "fuzz_support.hpp"
#include "fuzz_targets.hpp"

#include "tunara/base/json_parse.hpp"
#include "tunara/services/github/detail/github_answers.hpp"
#include "tunara/services/sponsorblock/detail/sponsor_answer.hpp"

#include <cmath>

namespace tunara {
namespace {

using json = nlohmann::ordered_json;

// The answer as the clients parse it; nothing for text they refuse.
std::optional<json> parsed(const std::uint8_t* data, std::size_t size) {
    try {
        return parse_outside_json<json>(fuzz_text(data, size));
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

}  // namespace

// The segments that reach the cutting are ranges that ffmpeg can take.
int fuzz_sponsorblock_answer(const std::uint8_t* data, std::size_t size) {
    const auto answer = parsed(data, size);
    if (!answer) return 0;
    const auto segments = detail::sponsor_segments_of(*answer, "fuzzvideo01");
    for (std::size_t i = 0; i < segments.size(); ++i) {
        fuzz_check(std::isfinite(segments[i].start) && std::isfinite(segments[i].end) &&
                       segments[i].start < segments[i].end,
                   "a sponsor segment is no range");
        fuzz_check(i == 0 || segments[i - 1].start <= segments[i].start,
                   "the sponsor segments are out of order");
    }
    return 0;
}

int fuzz_github_answers(const std::uint8_t* data, std::size_t size) {
    const auto answer = parsed(data, size);
    if (!answer) return 0;
    const CompareResult compared = detail::compare_result_of(*answer);
    fuzz_check(compared.ahead_by >= 0 && compared.behind_by >= 0, "a negative commit count");
    (void)detail::release_name_of(*answer);
    return 0;
}

}  // namespace tunara
