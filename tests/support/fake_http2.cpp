/*
 * Speaks the server side of HTTP/2 on one connection, with nghttp2 doing the framing and Asio the
 * socket work. run() feeds received bytes to nghttp2, whose callbacks gather a request per stream;
 * a request that has ended goes to dispatch(), which calls the responder on a new thread. That
 * thread posts the answer back to the io_context, where deliver() submits it and flush() writes
 * it. Session state is touched on the thread that calls serve_http2(), so it needs no lock, and
 * the call blocks until the connection has closed and the workers have ended.
 */
#include "support/detail/fake_http2.hpp"

#include <nghttp2/nghttp2.h>

#include <array>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <thread>
#include <vector>

namespace tunara::test::detail {

namespace net = boost::asio;

namespace {

// "AAMAAABkAAQAoAAAAAIAAAAA" and its kind, without padding.
std::string decode_base64url(std::string_view text) {
    // A valid character adds 6 bits, and a byte leaves as soon as 8 are there: two characters make
    // 12 bits, so one byte goes out and 4 bits wait. Other characters, '=' among them, are
    // skipped. Bits left over at the end are dropped, so padding is not needed.
    std::string bytes;
    std::uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        int value = -1;
        if (c >= 'A' && c <= 'Z')
            value = c - 'A';
        else if (c >= 'a' && c <= 'z')
            value = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            value = c - '0' + 52;
        else if (c == '-' || c == '+')
            value = 62;
        else if (c == '_' || c == '/')
            value = 63;
        if (value < 0) continue;
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            bytes.push_back(static_cast<char>((bits >> count) & 0xff));
        }
    }
    return bytes;
}

std::string lowercase(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Fields HTTP/2 forbids: the connection's own, which a handler written for
// HTTP/1.1 may set; the length is the session's to give.
bool forbidden(const std::string& name) {
    static const std::set<std::string> names = {"connection",       "keep-alive",
                                                "proxy-connection", "transfer-encoding",
                                                "upgrade",          "content-length"};
    return names.contains(name);
}

// Points into the two strings without copying them, so both must live until nghttp2 has taken the
// fields.
nghttp2_nv field(const std::string& name, const std::string& value) {
    return {reinterpret_cast<std::uint8_t*>(const_cast<char*>(name.data())),
            reinterpret_cast<std::uint8_t*>(const_cast<char*>(value.data())), name.size(),
            value.size(), NGHTTP2_NV_FLAG_NONE};
}

template <class Stream>
class Session {
public:
    Session(Stream& stream, net::io_context& io, const Responder& respond)
        : stream_(stream), io_(io), respond_(respond) {}
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // A worker may still be inside a handler when the connection is closed, and it uses respond_
    // and io_. An answer posted after run() has returned is not executed, because nothing runs io_
    // again.
    ~Session() {
        for (auto& worker : workers_) worker.join();
        if (session_ != nullptr) nghttp2_session_del(session_);
    }

    void run(std::string_view already_read, std::optional<Http2Upgrade> upgrade) {
        if (!start()) return;
        // Keeps io_.run() from returning before close(), whatever is pending at the moment.
        guard_.emplace(io_.get_executor());
        if (upgrade) {
            const std::string settings = decode_base64url(upgrade->settings);
            const bool head = upgrade->request.method == "HEAD";
            // nghttp2 opens stream 1 itself for a request that came over HTTP/1.1 and reports no
            // headers for it, so its state is filled in by hand afterwards. The HEAD flag tells it
            // that the answer will have no body.
            if (nghttp2_session_upgrade2(session_,
                                         reinterpret_cast<const std::uint8_t*>(settings.data()),
                                         settings.size(), head ? 1 : 0, nullptr) != 0) {
                return;
            }
            streams_[1].request = upgrade->request;
            dispatch(1);
        }
        // These bytes came off the socket before the session existed and must go in first. For a
        // client that began with the HTTP/2 preface they include it, since nghttp2 checks for it.
        if (!already_read.empty() && !receive(already_read.data(), already_read.size())) return;
        flush();
        if (!closed_) read();
        io_.run();
    }

private:
    // Created by on_begin_headers(), or by run() for stream 1, and erased by on_close(). The
    // answer's body is kept here because nghttp2 pulls it through read_body() after deliver() has
    // handed it over.
    struct StreamState {
        FakeRequest request;
        std::string authority;
        std::string body;  // of the answer, going out
        std::size_t sent = 0;
    };

    bool start() {
        nghttp2_session_callbacks* callbacks = nullptr;
        if (nghttp2_session_callbacks_new(&callbacks) != 0) return false;
        nghttp2_session_callbacks_set_on_begin_headers_callback(callbacks, &on_begin_headers);
        nghttp2_session_callbacks_set_on_header_callback(callbacks, &on_header);
        nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks, &on_data);
        nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, &on_frame);
        nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, &on_close);
        const int made = nghttp2_session_server_new(&session_, callbacks, this);
        // The session has its own copy of the callbacks, so this object goes whether or not
        // creation worked.
        nghttp2_session_callbacks_del(callbacks);
        if (made != 0) return false;
        const nghttp2_settings_entry settings[] = {{NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, 256}};
        return nghttp2_submit_settings(session_, NGHTTP2_FLAG_NONE, settings, 1) == 0;
    }

    void read() {
        // One read is pending at a time, and in_ is consumed before the next begins. The flush
        // after a read also carries what nghttp2 itself wants to send, such as acknowledgements of
        // settings and pings.
        stream_.async_read_some(net::buffer(in_),
                                [this](boost::system::error_code ec, std::size_t n) {
                                    if (ec || !receive(in_.data(), n)) return close();
                                    flush();
                                    if (!closed_) read();
                                });
    }

    bool receive(const char* data, std::size_t size) {
        // The callbacks run inside this call, so a request can be dispatched before it returns. A
        // negative result is fatal for the session and ends the connection.
        const auto used =
            nghttp2_session_mem_recv(session_, reinterpret_cast<const std::uint8_t*>(data), size);
        if (used < 0) {
            close();
            return false;
        }
        return true;
    }

    void flush() {
        // out_ must not change while a write is pending, so a second caller leaves at once. Its
        // data is not lost: the completion handler below calls flush() again and picks it up.
        if (writing_ || closed_) return;
        // Large bodies go out a piece at a time, so that one download does
        // not hold the whole file twice.
        while (out_.size() < 1024 * 1024) {
            const std::uint8_t* data = nullptr;
            // nghttp2 keeps the data valid until the next call, hence the copy into out_.
            const auto size = nghttp2_session_mem_send(session_, &data);
            if (size < 0) return close();
            if (size == 0) break;
            out_.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size));
        }
        if (out_.empty()) {
            // Nothing is left to send and nghttp2 wants neither direction, so the session is over.
            if (nghttp2_session_want_read(session_) == 0 &&
                nghttp2_session_want_write(session_) == 0) {
                close();
            }
            return;
        }
        writing_ = true;
        net::async_write(stream_, net::buffer(out_),
                         [this](boost::system::error_code ec, std::size_t) {
                             writing_ = false;
                             out_.clear();
                             if (ec) return close();
                             flush();
                         });
    }

    void close() {
        if (closed_) return;
        closed_ = true;
        // With the guard gone and the pending operations cancelled, io_.run() runs out of work and
        // run() can return.
        guard_.reset();
        boost::system::error_code ignored;
        stream_.lowest_layer().shutdown(net::ip::tcp::socket::shutdown_both, ignored);
        stream_.lowest_layer().cancel(ignored);
    }

    // The request of that stream is whole: its route runs on a thread of
    // its own and the answer comes back through the session's executor.
    void dispatch(std::int32_t id) {
        // The worker gets a copy, since the client may close the stream and so erase its state
        // while the handler runs.
        FakeRequest request = streams_[id].request;
        workers_.emplace_back([this, id, request = std::move(request)]() mutable {
            auto answer = respond_(request);
            // nghttp2 allows one thread at a time in a session, so the worker touches neither
            // session_ nor streams_.
            net::post(io_, [this, id, answer = std::move(answer)]() mutable {
                deliver(id, std::move(answer));
            });
        });
    }

    void deliver(std::int32_t id, std::optional<WireAnswer> answer) {
        auto found = streams_.find(id);
        // By now the client may have reset the stream or the connection may be closed. An empty
        // answer means that the server is stopping.
        if (closed_ || !answer || found == streams_.end()) return;
        if (answer->drop) {
            // A reset other than "refused" tells the client the answer is
            // lost and must not be asked again on this connection.
            nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, id, NGHTTP2_INTERNAL_ERROR);
            return flush();
        }
        std::vector<std::pair<std::string, std::string>> fields;
        fields.emplace_back(":status", std::to_string(answer->status));
        for (auto& [name, value] : answer->headers) {
            std::string lower = lowercase(name);
            if (!forbidden(lower)) fields.emplace_back(std::move(lower), std::move(value));
        }
        // The length comes from the answer and not from its body: for HEAD the body is empty while
        // the length tells what GET would send.
        fields.emplace_back("content-length", std::to_string(answer->length));
        std::vector<nghttp2_nv> wire;
        // `wire` points into `fields`, so `fields` must be complete before this loop; adding to it
        // later could move the strings.
        for (const auto& [name, value] : fields) wire.push_back(field(name, value));
        found->second.body = std::move(answer->body);
        nghttp2_data_provider provider{};
        provider.read_callback = &read_body;
        // nghttp2 copies the fields during the call. Without a provider the header frame itself
        // ends the stream, which suits HEAD and empty bodies.
        nghttp2_submit_response(session_, id, wire.data(), wire.size(),
                                found->second.body.empty() ? nullptr : &provider);
        flush();
    }

    static Session& self(void* user) { return *static_cast<Session*>(user); }

    static int on_begin_headers(nghttp2_session*, const nghttp2_frame* frame, void* user) {
        // Trailers arrive as HEADERS of another category and must not reset the request.
        if (frame->hd.type == NGHTTP2_HEADERS && frame->headers.cat == NGHTTP2_HCAT_REQUEST) {
            FakeRequest& request = self(user).streams_[frame->hd.stream_id].request;
            request.arrived = std::chrono::system_clock::now();
            request.protocol = "HTTP/2";
        }
        return 0;
    }

    static int on_header(nghttp2_session*, const nghttp2_frame* frame, const std::uint8_t* name,
                         std::size_t name_length, const std::uint8_t* value,
                         std::size_t value_length, std::uint8_t, void* user) {
        auto found = self(user).streams_.find(frame->hd.stream_id);
        if (found == self(user).streams_.end()) return 0;
        std::string key(reinterpret_cast<const char*>(name), name_length);
        std::string text(reinterpret_cast<const char*>(value), value_length);
        FakeRequest& request = found->second.request;
        if (key == ":method")
            request.method = std::move(text);
        else if (key == ":path")
            request.target = std::move(text);
        else if (key == ":authority")
            found->second.authority = std::move(text);
        else if (!key.starts_with(':'))
            request.headers.emplace_back(std::move(key), std::move(text));
        return 0;
    }

    static int on_data(nghttp2_session*, std::uint8_t, std::int32_t id, const std::uint8_t* data,
                       std::size_t size, void* user) {
        auto found = self(user).streams_.find(id);
        if (found != self(user).streams_.end()) {
            found->second.request.body.append(reinterpret_cast<const char*>(data), size);
        }
        return 0;
    }

    static int on_frame(nghttp2_session*, const nghttp2_frame* frame, void* user) {
        Session& session = self(user);
        // END_STREAM sits on the HEADERS frame of a request without a body, and otherwise on the
        // last DATA frame or on the trailers. nghttp2 calls this after the header and data
        // callbacks of the same frame, so the request is complete by then.
        const bool request_end =
            (frame->hd.type == NGHTTP2_HEADERS || frame->hd.type == NGHTTP2_DATA) &&
            (frame->hd.flags & NGHTTP2_FLAG_END_STREAM) != 0;
        auto found = session.streams_.find(frame->hd.stream_id);
        if (!request_end || found == session.streams_.end()) return 0;
        FakeRequest& request = found->second.request;
        // The authority stands for the Host field of HTTP/1.1.
        if (!found->second.authority.empty() && !request.header("Host")) {
            request.headers.emplace_back("host", found->second.authority);
        }
        split_target(request);
        session.dispatch(frame->hd.stream_id);
        return 0;
    }

    // This also discards an unsent rest of the body. A worker still busy with the stream has its
    // own copy, and deliver() then finds no state and sends nothing.
    static int on_close(nghttp2_session*, std::int32_t id, std::uint32_t, void* user) {
        self(user).streams_.erase(id);
        return 0;
    }

    static ssize_t read_body(nghttp2_session*, std::int32_t id, std::uint8_t* buffer,
                             std::size_t length, std::uint32_t* flags, nghttp2_data_source*,
                             void* user) {
        auto found = self(user).streams_.find(id);
        // This error resets the one stream and leaves the connection up.
        if (found == self(user).streams_.end()) return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
        StreamState& state = found->second;
        // With a body of 40000 bytes and room for 16384 at a time, the calls give 16384, 16384 and
        // then 7232 together with the end flag.
        const std::size_t size = std::min(length, state.body.size() - state.sent);
        std::memcpy(buffer, state.body.data() + state.sent, size);
        state.sent += size;
        if (state.sent == state.body.size()) *flags |= NGHTTP2_DATA_FLAG_EOF;
        return static_cast<ssize_t>(size);
    }

    Stream& stream_;
    net::io_context& io_;
    const Responder& respond_;
    nghttp2_session* session_ = nullptr;
    std::map<std::int32_t, StreamState> streams_;
    std::array<char, 16384> in_{};
    std::string out_;
    bool writing_ = false;
    bool closed_ = false;
    std::optional<net::executor_work_guard<net::io_context::executor_type>> guard_;
    std::vector<std::thread> workers_;
};

}  // namespace

void serve_http2(net::ip::tcp::socket& stream, net::io_context& io, std::string_view already_read,
                 const Responder& respond, std::optional<Http2Upgrade> upgrade) {
    // The temporary session lives until run() returns, and its destructor joins the workers before
    // the caller gets control back.
    Session<net::ip::tcp::socket>(stream, io, respond).run(already_read, std::move(upgrade));
}

void serve_http2(net::ssl::stream<net::ip::tcp::socket>& stream, net::io_context& io,
                 std::string_view already_read, const Responder& respond,
                 std::optional<Http2Upgrade> upgrade) {
    Session<net::ssl::stream<net::ip::tcp::socket>>(stream, io, respond)
        .run(already_read, std::move(upgrade));
}

}  // namespace tunara::test::detail
