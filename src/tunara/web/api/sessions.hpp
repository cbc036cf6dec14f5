#pragma once
// Client ids and session folders. Every browser tab picks its own client id
// and downloads into a folder named by it, so an id must be usable as one
// folder name and nothing more: it can never name a path elsewhere.
//
//   is_usable_client_id("tab-4f2a")   -> true
//   is_usable_client_id("../other")   -> false (refused before the WebSocket is accepted)
//   session_folder("tab-4f2a")        -> ~/.tunara/web/sessions/tab-4f2a

#include <filesystem>
#include <string_view>

namespace tunara {

// Not empty, not "." or "..", without "/", "\" or a NUL character, and at
// most 255 bytes (the longest folder name file systems take).
bool is_usable_client_id(std::string_view client_id);

// "web/sessions" in the per-user program directory; removed with everything
// in it when the server stops, unless the sessions are kept.
std::filesystem::path sessions_folder();

// The folder of one client in sessions_folder(); for usable ids only. The
// folder is not created here: the download route creates it on its first
// download.
std::filesystem::path session_folder(std::string_view client_id);

}  // namespace tunara
