/*
 * Opens the listening socket and sets up TLS and the access guard while constructing, then serves
 * from run() until the loop stops. Accepted sockets become plain or TLS sessions, and one accept
 * is pending at a time, as its handler queues the next. Signals, accepts and the grace timer are
 * handlers on that one loop; the first and last end in stop(), after which run() goes on to the
 * closing steps.
 */
#include "tunara/web/server/server.hpp"

#include "tunara/base/child_process.hpp"
#include "tunara/config/config.hpp"
#include "tunara/web/api/sessions.hpp"
#include "tunara/web/server/client.hpp"
#include "tunara/web/server/detail/server_impl.hpp"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/thread_pool.hpp>

#include <csignal>

namespace tunara {
namespace fs = std::filesystem;
namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

tcp::endpoint bind_address(asio::io_context& loop, const std::string& host, int port) {
    // Port 0 passes: the system then picks a free one, which the constructor reads back from the
    // acceptor.
    if (port < 0 || port > 65535) {
        throw WebServerError("The port " + std::to_string(port) +
                             " is not a port number (0 to 65535).");
    }
    boost::system::error_code error;
    tcp::resolver resolver(loop);
    // An empty host means all IPv4 interfaces. Just the first address found is used, so a name
    // with several is served on one.
    const auto found = resolver.resolve(host.empty() ? "0.0.0.0" : host, std::to_string(port),
                                        tcp::resolver::passive, error);
    if (error || found.empty()) {
        throw WebServerError("Cannot listen on the host " + host + ": " + error.message() +
                             ". Give an address of this machine with --host.");
    }
    return found.begin()->endpoint();
}

void load_tls(asio::ssl::context& context, const WebOptions& settings) {
    if (!settings.cert_file || !settings.key_file) {
        throw WebServerError("TLS needs a certificate and a key: give --cert-file and --key-file.");
    }
    try {
        // The certificate goes first: OpenSSL checks a key against the certificate already loaded,
        // so a mismatched pair fails here and not at a handshake.
        context.use_certificate_chain_file(*settings.cert_file);
        context.use_private_key_file(*settings.key_file, asio::ssl::context::pem);
        if (settings.ca_file) context.load_verify_file(*settings.ca_file);
    } catch (const boost::system::system_error& error) {
        throw WebServerError(std::string("The TLS files could not be used (") + error.what() +
                             "). Check --cert-file, --key-file and --ca-file: PEM files whose "
                             "key belongs to the certificate.");
    }
}

}  // namespace

WebServer::Impl::Impl(ApplicationState& app, const WebServerOptions& options)
    : state(app),
      files(options.interface_folder),
      acceptor(*app.loop),
      signals(*app.loop, SIGINT, SIGTERM),
      grace(*app.loop) {
    const WebOptions& settings = state.web_settings;
    guard.host = settings.host;
    guard.admitted = admitted_origins(settings.allowed_origins);
    if (settings.enable_tls) {
        state.logger->info("Enabeling TLS");
        scheme = "https";
        tls = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
        load_tls(*tls, settings);
    }
    // Set after the TLS branch, which may have changed the scheme.
    guard.scheme = scheme;
    if (!is_loopback_host(settings.host)) guard.key = make_access_key();

    const tcp::endpoint endpoint = bind_address(*state.loop, settings.host, settings.port);
    boost::system::error_code error;
    acceptor.open(endpoint.protocol(), error);
    // Each step needs the ones before it, so error keeps the first failure. Address reuse counts
    // only when set before bind; it lets a restart take a port whose old connections still linger.
    if (!error) acceptor.set_option(asio::socket_base::reuse_address(true), error);
    if (!error) acceptor.bind(endpoint, error);
    if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
    if (error) {
        throw WebServerError("Cannot listen on " + settings.host + ":" +
                             std::to_string(settings.port) + ": " + error.message() +
                             ". Choose another port with --port.");
    }
    port = acceptor.local_endpoint().port();
}

void WebServer::Impl::accept_next() {
    acceptor.async_accept([this](boost::system::error_code error, tcp::socket socket) {
        if (error) {
            // A closed acceptor ends the chain; after other errors the next accept is still
            // queued, so one failed connection does not end the serving.
            if (error == asio::error::operation_aborted || !acceptor.is_open()) return;
            accept_next();
            return;
        }
        if (tls) {
            start_tls_session(*this, std::move(socket));
        } else {
            start_plain_session(*this, std::move(socket));
        }
        accept_next();
    });
}

WebServer::WebServer(ApplicationState& state, WebServerOptions options)
    : impl_(std::make_unique<Impl>(state, options)) {
    impl_->owner = this;
    state.server = this;
}

WebServer::~WebServer() {
    if (impl_) impl_->state.server = nullptr;
}

const std::string& WebServer::scheme() const {
    return impl_->scheme;
}
int WebServer::port() const {
    return impl_->port;
}
const std::string& WebServer::key() const {
    return impl_->guard.key;
}

void WebServer::stop() {
    // Only makes loop->run() return; handlers still queued are not run.
    impl_->state.loop->stop();
}

// The closed client must already be out of state.clients, or no countdown starts. A reload shows
// why it waits: the last tab goes at 0 s, its successor connects at 0.4 s, and the check at 1 s
// finds a client and stays up. A further call restarts the timer, and the replaced wait ends with
// an error.
void WebServer::client_gone() {
    ApplicationState& state = impl_->state;
    if (!state.clients.empty() || state.web_settings.keep_alive) return;
    state.logger->debug("No active connections, waiting 1s before shutting down");
    impl_->grace.expires_after(std::chrono::seconds(1));
    impl_->grace.async_wait([this, &state](boost::system::error_code error) {
        if (error || !state.clients.empty()) return;
        state.logger->info("Shutting down server, no active connections");
        stop();
    });
}

void WebServer::run() {
    ApplicationState& state = impl_->state;
    impl_->signals.async_wait([this](boost::system::error_code error, int) {
        if (error) return;
        // The downloads' programs go with the server.
        end_all_children();
        stop();
    });
    impl_->accept_next();
    state.loop->run();

    boost::system::error_code ignored;
    impl_->acceptor.close(ignored);
    impl_->signals.cancel(ignored);
    // Runs after the loop has returned, so no loop handler runs during the removal. Either setting
    // keeps the folders, and a failed removal does not stop the shutdown.
    if (!state.web_settings.keep_sessions && !state.web_settings.web_use_output_dir) {
        state.logger->info("Removing sessions directories");
        std::error_code error;
        fs::remove_all(sessions_folder(), error);
    }
}

}  // namespace tunara
