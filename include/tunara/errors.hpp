#pragma once
// The one base of every error type the program raises. Each source unit
// declares its own type with TUNARA_DECLARE_ERROR, so that reports and the
// per-song error lines can name the type ("SongError: ...").

#include "tunara/export.hpp"

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tunara {

class TUNARA_API TunaraError : public std::runtime_error {
public:
    explicit TunaraError(const std::string& message) : std::runtime_error(message) {}

    // The name of the concrete error type, as users see it in reports.
    [[nodiscard]] virtual std::string_view type_name() const noexcept { return "TunaraError"; }

    // The arguments the error carries; the errors file writes one piece per
    // argument. Almost every error carries just its message.
    [[nodiscard]] virtual std::vector<std::string> args() const { return {what()}; }
};

// The type name of any exception: ours know theirs, the rest get a generic one.
TUNARA_API std::string error_type_name(const std::exception& error);

// The arguments of any exception (its message for foreign ones).
TUNARA_API std::vector<std::string> error_args(const std::exception& error);

// Thrown to end the process with a status from deep inside a call (usage
// errors, --help, a signal). It is deliberately no std::exception: handlers
// that catch "any error" must let it pass.
struct TUNARA_API ProcessExit {
    int status = 0;
};

}  // namespace tunara

#define TUNARA_DECLARE_ERROR(Name)                                                           \
    class TUNARA_API Name : public ::tunara::TunaraError {                                   \
    public:                                                                                  \
        using ::tunara::TunaraError::TunaraError;                                            \
        [[nodiscard]] std::string_view type_name() const noexcept override { return #Name; } \
    }
