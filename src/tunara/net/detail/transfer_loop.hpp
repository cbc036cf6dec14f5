#pragma once
// The one place where transfers run: a thread of its own drives a single
// multi handle, so that every transfer of the process, whichever thread
// asked for it, takes an idle connection from one cache and leaves its own
// there for the next. Connections to a host are bounded, and HTTP/2
// connections carry many transfers at once.

#include <curl/curl.h>

namespace tunara::detail {

// Runs a fully set-up easy handle to its end and gives its result, as
// curl_easy_perform would; the handle's callbacks run on the loop's thread
// while the caller waits. Any number of threads may call at once.
CURLcode run_transfer(CURL* easy);

}  // namespace tunara::detail
