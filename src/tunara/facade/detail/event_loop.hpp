#pragma once
// What an EventLoop handle holds. Internal to the facade unit.

#include "tunara/facade/event_loop.hpp"

#include <utility>  // before any Asio header (Boost 1.74 needs it)

#include <boost/asio/io_context.hpp>

#include <memory>

namespace tunara {

struct EventLoop::Impl {
    std::shared_ptr<boost::asio::io_context> context;
};

}  // namespace tunara
