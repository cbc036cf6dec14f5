/*
 * Wraps a shared io_context in a handle whose public header need not show Asio. A handle makes its
 * own context or adopts a given one, and asio_context gives it back, or null for an absent Impl.
 */
#include "tunara/facade/event_loop.hpp"

#include "tunara/facade/asio_event_loop.hpp"
#include "tunara/facade/detail/event_loop.hpp"

#include <utility>

namespace tunara {

EventLoop::EventLoop()
    : impl_(std::make_shared<Impl>(Impl{std::make_shared<boost::asio::io_context>()})) {}

EventLoop::EventLoop(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

EventLoop event_loop_of(std::shared_ptr<boost::asio::io_context> context) {
    return EventLoop(std::make_shared<EventLoop::Impl>(EventLoop::Impl{std::move(context)}));
}

std::shared_ptr<boost::asio::io_context> asio_context(const EventLoop& loop) {
    return loop.impl() ? loop.impl()->context : nullptr;
}

}  // namespace tunara
