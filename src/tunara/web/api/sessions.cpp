/*
 * Tells whether a client id can serve as one folder name and builds the session paths from it;
 * session_folder does not check the id itself.
 */
#include "tunara/web/api/sessions.hpp"

#include "tunara/config/config.hpp"

namespace tunara {

namespace {
constexpr std::size_t MAX_FOLDER_NAME = 255;
}

bool is_usable_client_id(std::string_view client_id) {
    return !client_id.empty() && client_id.size() <= MAX_FOLDER_NAME && client_id != "." &&
           client_id != ".." &&
           client_id.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::filesystem::path sessions_folder() {
    return get_tunara_path() / "web" / "sessions";
}

std::filesystem::path session_folder(std::string_view client_id) {
    return sessions_folder() / std::filesystem::path(client_id);
}

}  // namespace tunara
