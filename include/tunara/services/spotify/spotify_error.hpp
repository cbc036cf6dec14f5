#pragma once
// The error of the Spotify client: a refused login, an answer the Web API
// would not give, a client used before it was made or made twice.

#include "tunara/errors.hpp"
#include "tunara/export.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace tunara {

class TUNARA_API SpotifyError : public TunaraError {
public:
    explicit SpotifyError(const std::string& message, std::optional<int> status = std::nullopt)
        : TunaraError(message), status_(status) {}
    [[nodiscard]] std::string_view type_name() const noexcept override { return "SpotifyError"; }
    // The HTTP status of the Web API answer that failed, when one did.
    [[nodiscard]] std::optional<int> status() const { return status_; }

private:
    std::optional<int> status_;
};

}  // namespace tunara
