// The names that log records give their threads.

#include "tunara/base/thread_name.hpp"

#include <atomic>
#include <thread>
#include <utility>

#if defined(__linux__)
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace tunara {
namespace {

#if !defined(__linux__)
// Static initialisation runs on the main thread.
const std::thread::id MAIN_THREAD_ID = std::this_thread::get_id();
#endif

bool on_main_thread() {
#if defined(__linux__)
    // On Linux the main thread's kernel thread id equals the process id.
    return ::syscall(SYS_gettid) == ::getpid();
#else
    return std::this_thread::get_id() == MAIN_THREAD_ID;
#endif
}

std::atomic<int> next_thread_number{1};

std::string& current_thread_name() {
    thread_local std::string name;
    // A separate flag, not an empty name, marks the first call, so a name set to "" is kept.
    thread_local bool named = false;
    if (!named) {
        // The number is taken on a thread's first call, set_thread_name included, so numbers
        // follow first use, not creation order.
        name = on_main_thread() ? "MainThread" : "Thread-" + std::to_string(next_thread_number++);
        named = true;
    }
    return name;
}

}  // namespace

void set_thread_name(std::string name) { current_thread_name() = std::move(name); }

const std::string& thread_name() { return current_thread_name(); }

}  // namespace tunara
