#pragma once
// Stop requests that reach code far below the one that makes them.
//
// Whoever runs a piece of work (a console operation, a resolution, later a
// web session's job) owns a std::stop_source and hands its token down. Most
// code takes the token as a parameter; the waits deep inside a client that
// every layer calls (the Spotify client's rate limit and back-off) read it
// from the calling thread instead, so that no record or lookup in between
// has to carry it:
//
//   std::stop_source stop;
//   StopScope scope(stop.get_token());   // this thread works for `stop` now
//   ... Song::from_url(link) ...          // a Retry-After wait inside ends
//                                         // with StopRequested once
//   stop.request_stop();                  // (from any thread)
//
// A thread without a scope has no stop request: its waits run to their end.

#include "tunara/errors.hpp"

#include <chrono>
#include <stop_token>

namespace tunara {

// The work was given up because its owner asked for it to stop.
TUNARA_DECLARE_ERROR(StopRequested);

// Makes `stop` the calling thread's stop request until the scope ends; the
// one before comes back then. A token without a stop state leaves the
// thread without one.
class StopScope {
public:
    explicit StopScope(std::stop_token stop);
    ~StopScope();
    StopScope(const StopScope&) = delete;
    StopScope& operator=(const StopScope&) = delete;

private:
    std::stop_token previous_;
};

// The calling thread's stop request (see StopScope); none outside a scope.
[[nodiscard]] std::stop_token current_stop_token();

// Waits `wait`, or less when `stop` is requested first (at once when it is
// already): true when the whole time went by.
bool wait_unless_stopped(std::chrono::steady_clock::duration wait, const std::stop_token& stop);
// The same up to a point in time.
bool wait_unless_stopped(std::chrono::steady_clock::time_point until, const std::stop_token& stop);

}  // namespace tunara
