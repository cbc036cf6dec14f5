#pragma once
// A shared, read-only JSON answer: what the Spotify client's response cache
// hands out and what records keep of an answer, without copying it.

#include <nlohmann/json_fwd.hpp>

#include <memory>

namespace tunara {

using JsonPtr = std::shared_ptr<const nlohmann::ordered_json>;

}  // namespace tunara
