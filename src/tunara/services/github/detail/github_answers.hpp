#pragma once
// Reading the GitHub API's parsed answers, apart from the requests that
// fetch them, so that they can be tried on any value without a server.

#include "tunara/services/github/github.hpp"

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace tunara::detail {

// A compare answer: missing or unreadable members give "" and 0.
CompareResult compare_result_of(const nlohmann::ordered_json& answer);
// A release answer's title, else its tag; "" when it has neither.
std::string release_name_of(const nlohmann::ordered_json& answer);

}  // namespace tunara::detail
