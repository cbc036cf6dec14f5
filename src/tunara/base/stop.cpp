/*
 * Keeps one stop token per thread, which nested scopes swap in and put back, and turns a timed
 * wait into one that a stop request can end early.
 */
#include "tunara/base/stop.hpp"

#include <condition_variable>
#include <mutex>
#include <utility>

namespace tunara {
namespace {

thread_local std::stop_token current;

}  // namespace

StopScope::StopScope(std::stop_token stop) : previous_(std::exchange(current, std::move(stop))) {}

StopScope::~StopScope() {
    current = std::move(previous_);
}

std::stop_token current_stop_token() {
    return current;
}

bool wait_unless_stopped(std::chrono::steady_clock::duration wait, const std::stop_token& stop) {
    return wait_unless_stopped(std::chrono::steady_clock::now() + wait, stop);
}

bool wait_unless_stopped(std::chrono::steady_clock::time_point until, const std::stop_token& stop) {
    if (stop.stop_requested()) return false;
    // Nothing notifies this variable: it only lends its wait, which a stop
    // request cuts short.
    std::mutex mutex;
    std::condition_variable_any never;
    std::unique_lock lock(mutex);
    // The predicate stays false, so a spurious wakeup goes back to waiting; only the deadline or a
    // stop request ends it.
    never.wait_until(lock, stop, until, [] { return false; });
    return !stop.stop_requested();
}

}  // namespace tunara
