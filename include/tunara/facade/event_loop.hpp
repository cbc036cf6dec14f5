#pragma once
// An event loop for the downloads of a Tunara, as a handle that needs no
// event-loop library in the caller's code. Copies share the one loop.
//
//   tunara::EventLoop loop;                  // a loop of its own
//   tunara::Tunara tunara(id, secret, false, "", false, false, {}, loop);
//
// A program that runs Boost.Asio itself hands its io_context over through
// the opt-in header tunara/facade/asio_event_loop.hpp instead.

#include "tunara/export.hpp"

#include <memory>

namespace tunara {

class TUNARA_API EventLoop {
public:
    // A new loop, run by the downloads on the thread that asks for them.
    EventLoop();

    // What the handle holds; in the library.
    struct Impl;
    explicit EventLoop(std::shared_ptr<Impl> impl);
    [[nodiscard]] const std::shared_ptr<Impl>& impl() const { return impl_; }

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace tunara
