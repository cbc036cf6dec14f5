/*
 * Runs curl transfers for many threads on one background thread that drives a single multi handle.
 * A caller queues a pointer to a record on its own stack, wakes the loop and sleeps; the loop adds
 * the handle, drives it, stores the result in the record and wakes the waiters. One mutex guards
 * the queue and the outcome fields of the records. Once the loop has started, callers touch the
 * multi handle only through curl_multi_wakeup.
 */
#include "tunara/net/detail/transfer_loop.hpp"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "tunara/net/http.hpp"

namespace tunara::detail {
namespace {

// Lives on the stack of run(), so the loop must not touch it after setting done and releasing the
// mutex: the caller may already have returned.
struct Waiting {
    CURL* easy;
    CURLcode result = CURLE_OK;
    bool done = false;
};

class TransferLoop {
public:
    TransferLoop() : multi_(curl_multi_init()) {
        if (multi_ == nullptr)
            throw HttpError(HttpErrorKind::other, "cannot create the HTTP transfer loop");
        curl_multi_setopt(multi_, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
        curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, MAX_HTTP_CONNECTIONS_PER_HOST);
        curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, MAX_HTTP_IDLE_CONNECTIONS);
        thread_ = std::thread([this] { loop(); });
        // The loop lives as long as the process: requests may still come in
        // while static objects are destroyed at exit.
        thread_.detach();
    }

    // Must not be called from a curl callback: that runs on the loop's thread, which would then
    // wait for itself.
    CURLcode run(CURL* easy) {
        Waiting waiting{easy};
        std::unique_lock lock(mutex_);
        incoming_.push_back(&waiting);
        // Safe to call from another thread. A wakeup sent before the loop reaches its poll makes
        // that poll return at once, so it is not lost.
        curl_multi_wakeup(multi_);
        finished_.wait(lock, [&] { return waiting.done; });
        return waiting.result;
    }

private:
    void loop() {
        std::map<CURL*, Waiting*> running;
        while (true) {
            {
                std::lock_guard lock(mutex_);
                bool refused = false;
                for (Waiting* waiting : incoming_) {
                    if (curl_multi_add_handle(multi_, waiting->easy) == CURLM_OK) {
                        running.emplace(waiting->easy, waiting);
                    } else {
                        // A refused handle never produces a completion message, so its caller must
                        // be released here or it would wait forever.
                        waiting->result = CURLE_OUT_OF_MEMORY;
                        waiting->done = true;
                        refused = true;
                    }
                }
                incoming_.clear();
                if (refused) finished_.notify_all();
            }
            int still_running = 0;
            curl_multi_perform(multi_, &still_running);
            int left = 0;
            bool any_done = false;
            while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
                if (message->msg != CURLMSG_DONE) continue;
                CURL* easy = message->easy_handle;
                // Copied first, because removing the handle invalidates the message.
                const CURLcode result = message->data.result;
                curl_multi_remove_handle(multi_, easy);
                auto found = running.find(easy);
                if (found == running.end()) continue;
                std::lock_guard lock(mutex_);
                found->second->result = result;
                found->second->done = true;
                running.erase(found);
                any_done = true;
            }
            // All callers share one condition variable, so all are woken and each checks its own
            // done flag.
            if (any_done) finished_.notify_all();
            // Sleeps for at most a second, less when a socket, a curl timer or a wakeup needs
            // attention.
            curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
        }
    }

    CURLM* multi_;
    // Started in the constructor's body, not its initialiser list, because the loop uses the mutex
    // and queue declared below.
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable finished_;
    std::deque<Waiting*> incoming_;
};

}  // namespace

CURLcode run_transfer(CURL* easy) {
    http_global_init();
    // Never destroyed, like the thread it runs.
    static TransferLoop* loop = new TransferLoop();
    return loop->run(easy);
}

}  // namespace tunara::detail
