#pragma once
// The bridge between an EventLoop and a Boost.Asio io_context, for programs
// that run Asio themselves. The one installed header that needs Boost: the
// rest of the public headers stay free of it.
//
//   auto context = std::make_shared<boost::asio::io_context>();
//   tunara::Tunara tunara(id, secret, false, "", false, false, {},
//                         tunara::event_loop_of(context));

#include "tunara/export.hpp"
#include "tunara/facade/event_loop.hpp"

#include <utility>  // before any Asio header (Boost 1.74 needs it)

#include <boost/asio/io_context.hpp>

#include <memory>

namespace tunara {

// A handle of the program's own io_context.
TUNARA_API EventLoop event_loop_of(std::shared_ptr<boost::asio::io_context> context);

// The io_context behind a handle.
TUNARA_API std::shared_ptr<boost::asio::io_context> asio_context(const EventLoop& loop);

}  // namespace tunara
