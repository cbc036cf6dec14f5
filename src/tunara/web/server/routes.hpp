#pragma once
// The API routes. Each takes the request on the loop and answers through
// `respond`, at once or later: blocking work (lookups, searches) goes to
// the state's workers, downloads to the client's downloader, so that the
// loop never waits.
//
//   if (!handle_api_route(state, request, respond)) respond(files.serve(request.path));

#include "tunara/web/server/web_types.hpp"

namespace tunara {

struct ApplicationState;

// False when no route takes the request's method and path.
bool handle_api_route(ApplicationState& state, const WebRequest& request, const Respond& respond);

}  // namespace tunara
