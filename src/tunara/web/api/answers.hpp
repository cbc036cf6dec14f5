#pragma once
// What the API functions answer besides success: a status and the text of
// the `detail` body. The functions of web/api take values and give values;
// the server's routes turn an ApiRefusal into the HTTP answer
// {"detail": ...} with that status, and a value into the route's answer.
//
//   ApiResult<std::filesystem::path> file = resolve_download_file(...);
//   if (const auto* refusal = std::get_if<ApiRefusal>(&file)) {
//       return json_error(refusal->status, refusal->detail);
//   }
//   serve(std::get<std::filesystem::path>(file));

#include <iosfwd>
#include <string>
#include <string_view>
#include <variant>

namespace tunara {

struct ApiRefusal {
    int status = 400;
    std::string detail;

    bool operator==(const ApiRefusal&) const = default;
};

// For test failures: "400 Invalid download path.".
std::ostream& operator<<(std::ostream& out, const ApiRefusal& refusal);

template <class T>
using ApiResult = std::variant<T, ApiRefusal>;

// The detail texts the routes share.
inline constexpr std::string_view CLIENT_ID_REQUIRED = "client_id is required";
inline constexpr std::string_view CLIENT_NOT_FOUND = "client not found";
inline constexpr std::string_view INVALID_DOWNLOAD_PATH = "Invalid download path.";

}  // namespace tunara
