#include "tunara/net/http.hpp"
#include "tunara/base/text.hpp"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <vector>
#include <sstream>

#include "tunara/net/detail/transfer_loop.hpp"
#include "tunara/net/endpoints.hpp"
#include "tunara/net/url.hpp"
#include "tunara/version.hpp"

namespace tunara {
namespace {

bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

bool has_field(const HttpFields& fields, std::string_view name) {
    return std::any_of(fields.begin(), fields.end(),
                       [&](const auto& field) { return iequals(field.first, name); });
}

void set_field(HttpFields& fields, std::string_view name, std::string value) {
    std::erase_if(fields, [&](const auto& field) { return iequals(field.first, name); });
    fields.emplace_back(std::string(name), std::move(value));
}

struct EasyHandle {
    CURL* handle = curl_easy_init();
    ~EasyHandle() { curl_easy_cleanup(handle); }
    EasyHandle() {
        if (handle == nullptr) throw HttpError(HttpErrorKind::other, "cannot create an HTTP transfer");
    }
    EasyHandle(const EasyHandle&) = delete;
    EasyHandle& operator=(const EasyHandle&) = delete;
};

struct HeaderList {
    curl_slist* list = nullptr;
    ~HeaderList() { curl_slist_free_all(list); }
    void add(const std::string& line) {
        curl_slist* grown = curl_slist_append(list, line.c_str());
        if (grown == nullptr) throw std::bad_alloc();
        list = grown;
    }
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// Header lines arrive for every response on the way (redirects, proxy
// CONNECT answers, 100 Continue); a status line starts a new set, so the
// last response's headers are what remains.
size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto& headers = *static_cast<HttpFields*>(user);
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        headers.clear();
    } else if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
        if (!headers.empty()) {
            auto& value = headers.back().second;
            value += ' ';
            value += trim(line, blanks::LINE);
        }
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
        headers.emplace_back(std::string(trim(line.substr(0, colon), blanks::LINE)),
                             std::string(trim(line.substr(colon + 1), blanks::LINE)));
    }
    return size * count;
}

HttpErrorKind error_kind(CURLcode code) {
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            return HttpErrorKind::timeout;
        case CURLE_COULDNT_CONNECT:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
        case CURLE_PROXY:
            return HttpErrorKind::connection;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_SHUTDOWN_FAILED:
            return HttpErrorKind::tls;
        case CURLE_TOO_MANY_REDIRECTS:
            return HttpErrorKind::too_many_redirects;
        default:
            return HttpErrorKind::other;
    }
}

// The authorities of the extra file, read once per file. Each new TLS
// connection adds them to the store the library made for the system's
// authorities. A bundle handed over in memory instead (the system's and the
// extra ones) would be parsed whole again for every connection, on the one
// transfer thread, and compared byte by byte with that of each open
// connection whenever the library looks for one to reuse.
struct Authorities {
    std::vector<X509*> certificates;  // never freed, like the list
};

const Authorities& authorities_in(const std::filesystem::path& extra) {
    // Never destroyed: a transfer may still use them while the process ends.
    static auto* mutex = new std::mutex;
    static auto* files = new std::map<std::filesystem::path, Authorities>;
    std::lock_guard lock(*mutex);
    if (auto found = files->find(extra); found != files->end()) return found->second;
    const std::string named = "cannot read the certificate authorities in " + extra.string() +
                              " (named by TUNARA_CA_FILE): ";
    std::unique_ptr<BIO, decltype(&BIO_free)> in(BIO_new_file(extra.c_str(), "rb"), &BIO_free);
    if (!in) {
        ERR_clear_error();
        throw HttpError(HttpErrorKind::tls,
                        named + "name a readable PEM file there, or unset TUNARA_CA_FILE");
    }
    Authorities authorities;
    while (X509* certificate = PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr)) {
        authorities.certificates.push_back(certificate);
    }
    ERR_clear_error();
    if (authorities.certificates.empty()) {
        throw HttpError(HttpErrorKind::tls, named +
                                                "it holds no PEM certificate; name a file of PEM "
                                                "certificates there, or unset TUNARA_CA_FILE");
    }
    return (*files)[extra] = std::move(authorities);
}

// Runs as each new TLS connection is set up, after the library has filled
// the connection's store with the system's authorities.
CURLcode add_authorities(CURL*, void* ssl_context, void* authorities) {
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_context));
    // Adding an authority the store already holds changes nothing.
    for (X509* certificate : static_cast<const Authorities*>(authorities)->certificates) {
        X509_STORE_add_cert(store, certificate);
    }
    ERR_clear_error();
    return CURLE_OK;
}

// The library's folder of system authorities, when it was built with one
// and this machine has it; null means its bundle file.
const char* system_authority_folder() {
    static const char* const folder = []() -> const char* {
        const char* path = curl_version_info(CURLVERSION_NOW)->capath;
        std::error_code ignored;
        return path != nullptr && std::filesystem::is_directory(path, ignored) ? path : nullptr;
    }();
    return folder;
}

// What to check, added to the library's account of a failed certificate check.
std::string certificate_hint(CURLcode code) {
    const bool extra = extra_ca_file().has_value();
    if (code == CURLE_PEER_FAILED_VERIFICATION) {
        return extra ? "; the server's certificate could not be verified with the system's "
                       "authorities and those in TUNARA_CA_FILE: check that the file holds the "
                       "authority of this server or of your proxy"
                     : "; the server's certificate could not be verified: if your network or "
                       "proxy uses a certificate authority of its own, name its PEM file in "
                       "TUNARA_CA_FILE";
    }
    if (code == CURLE_SSL_CACERT_BADFILE && extra) {
        return "; check that TUNARA_CA_FILE names a file of PEM certificates";
    }
    return "";
}

template <class T>
void set_option(CURL* handle, CURLoption option, T value) {
    if (CURLcode code = curl_easy_setopt(handle, option, value); code != CURLE_OK) {
        throw HttpError(HttpErrorKind::other,
                        std::string("cannot set up the HTTP transfer: ") + curl_easy_strerror(code));
    }
}

HttpResponse perform(const HttpRequest& request, CURLSH* share) {
    http_global_init();
    const std::string url = append_query(request.url, request.params);
    const std::string shown_url = redact_url(url);
    EasyHandle easy;
    CURL* h = easy.handle;
    HttpResponse response;
    std::array<char, CURL_ERROR_SIZE> error_text{};

    set_option(h, CURLOPT_URL, url.c_str());
    set_option(h, CURLOPT_NOSIGNAL, 1L);
    set_option(h, CURLOPT_ERRORBUFFER, error_text.data());
    set_option(h, CURLOPT_PROTOCOLS_STR, "http,https");
    set_option(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    set_option(h, CURLOPT_ACCEPT_ENCODING, "");
    set_option(h, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
    set_option(h, CURLOPT_MAXREDIRS, MAX_HTTP_REDIRECTS);
    auto timeout = request.timeout.value_or(DEFAULT_HTTP_TIMEOUT);
    if (timeout.count() > 0) set_option(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    if (request.stall_timeout && request.stall_timeout->count() > 0) {
        const long stall_ms = static_cast<long>(request.stall_timeout->count());
        set_option(h, CURLOPT_CONNECTTIMEOUT_MS, stall_ms);
        // The transfer library measures stalls in whole seconds.
        set_option(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
        set_option(h, CURLOPT_LOW_SPEED_TIME, std::max(1L, (stall_ms + 999) / 1000));
    }
    // An empty proxy and an empty exclusion list keep the proxy environment
    // variables out, so a request behaves the same on every machine.
    set_option(h, CURLOPT_PROXY, request.proxy ? request.proxy->c_str() : "");
    set_option(h, CURLOPT_NOPROXY, "");
    // HTTP/2 wherever the server takes it: by ALPN over TLS and, without a
    // proxy, by an "Upgrade: h2c" on a plain connection's first request.
    // Proxies do not pass the upgrade on, and a caller that sets its own
    // Connection or Upgrade field means HTTP/1.1 (the upgrade would send a
    // second Connection field beside it).
    const bool proxied = request.proxy && !request.proxy->empty();
    const bool own_connection =
        has_field(request.headers, "Connection") || has_field(request.headers, "Upgrade");
    set_option(h, CURLOPT_HTTP_VERSION,
               static_cast<long>(proxied || own_connection ? CURL_HTTP_VERSION_2TLS
                                                           : CURL_HTTP_VERSION_2_0));
    // A request for a host whose first connection is still being set up
    // waits to learn whether it can share it rather than opening another.
    set_option(h, CURLOPT_PIPEWAIT, 1L);
    // The system's authorities through their folder of hashed names, read
    // one certificate at a time as a check needs it: the library reads its
    // bundle file whole for every new connection, tens of milliseconds each
    // on the one transfer thread, which holds up every other transfer.
    if (const char* folder = system_authority_folder()) {
        set_option(h, CURLOPT_CAINFO, static_cast<const char*>(nullptr));
        set_option(h, CURLOPT_CAPATH, folder);
    }
    if (auto extra = extra_ca_file()) {
        set_option(h, CURLOPT_SSL_CTX_FUNCTION, &add_authorities);
        set_option(h, CURLOPT_SSL_CTX_DATA,
                   const_cast<void*>(static_cast<const void*>(&authorities_in(*extra))));
    }
    if (share != nullptr) {
        set_option(h, CURLOPT_SHARE, share);
        set_option(h, CURLOPT_COOKIEFILE, "");
    }

    if (request.method == "HEAD") {
        set_option(h, CURLOPT_NOBODY, 1L);
    } else if (request.body || request.method == "POST") {
        // The transfer reads the body from the request itself, which outlives it.
        const char* data = request.body ? request.body->data() : "";
        std::size_t size = request.body ? request.body->size() : 0;
        set_option(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
        set_option(h, CURLOPT_POSTFIELDS, data);
        if (request.method != "POST") set_option(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    } else if (request.method != "GET") {
        set_option(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    HeaderList header_list;
    for (const auto& [name, value] : request.headers) {
        // "Name;" is how the transfer library sends a header with an empty value.
        header_list.add(value.empty() ? name + ";" : name + ": " + value);
    }
    // Bodies go out at once instead of waiting for "100 Continue".
    if (!has_field(request.headers, "Expect")) header_list.add("Expect:");
    set_option(h, CURLOPT_HTTPHEADER, header_list.list);
    if (!has_field(request.headers, "User-Agent")) {
        static const std::string agent = std::string(PROGRAM_NAME) + "/" + std::string(VERSION);
        set_option(h, CURLOPT_USERAGENT, agent.c_str());
    }

    set_option(h, CURLOPT_WRITEFUNCTION, &on_body);
    set_option(h, CURLOPT_WRITEDATA, &response.body);
    set_option(h, CURLOPT_HEADERFUNCTION, &on_header);
    set_option(h, CURLOPT_HEADERDATA, &response.headers);

    CURLcode code = detail::run_transfer(h);
    if (code != CURLE_OK) {
        std::string reason = error_text[0] != '\0' ? error_text.data() : curl_easy_strerror(code);
        throw HttpError(error_kind(code), request.method + " " + shown_url + " failed: " + reason +
                                              certificate_hint(code));
    }
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
    char* final_url = nullptr;
    curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &final_url);
    response.url = final_url != nullptr ? final_url : url;
    return response;
}

HttpRequest make_request(std::string method, std::string url, HttpFields params,
                         HttpFields headers) {
    HttpRequest request;
    request.method = std::move(method);
    request.url = std::move(url);
    request.params = std::move(params);
    request.headers = std::move(headers);
    return request;
}

HttpRequest make_post(std::string url, std::string body, std::string content_type,
                      HttpFields headers) {
    HttpRequest request = make_request("POST", std::move(url), {}, std::move(headers));
    request.body = std::move(body);
    set_field(request.headers, "Content-Type", std::move(content_type));
    return request;
}

}  // namespace

std::string_view to_string(HttpErrorKind kind) {
    switch (kind) {
        case HttpErrorKind::timeout: return "timeout";
        case HttpErrorKind::connection: return "connection";
        case HttpErrorKind::tls: return "tls";
        case HttpErrorKind::too_many_redirects: return "too_many_redirects";
        case HttpErrorKind::other: return "other";
    }
    return "other";
}

void set_form_body(HttpRequest& request, const HttpFields& fields) {
    request.body = build_query(fields);
    set_field(request.headers, "Content-Type", "application/x-www-form-urlencoded");
}

void set_json_body(HttpRequest& request, std::string json_text) {
    request.body = std::move(json_text);
    set_field(request.headers, "Content-Type", "application/json");
}

std::optional<std::string> HttpResponse::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (iequals(key, name)) return value;
    }
    return std::nullopt;
}

std::vector<std::string> HttpResponse::headers_named(std::string_view name) const {
    std::vector<std::string> out;
    for (const auto& [key, value] : headers) {
        if (iequals(key, name)) out.push_back(value);
    }
    return out;
}

void http_global_init() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_ALL) != CURLE_OK) {
            throw HttpError(HttpErrorKind::other, "cannot initialise the HTTP library");
        }
    });
}

HttpResponse http_request(const HttpRequest& request) { return perform(request, nullptr); }

HttpResponse http_get(std::string url, HttpFields params, HttpFields headers) {
    return perform(make_request("GET", std::move(url), std::move(params), std::move(headers)),
                   nullptr);
}

HttpResponse http_head(std::string url, HttpFields headers) {
    return perform(make_request("HEAD", std::move(url), {}, std::move(headers)), nullptr);
}

HttpResponse http_post(std::string url, std::string body, std::string content_type,
                       HttpFields headers) {
    return perform(make_post(std::move(url), std::move(body), std::move(content_type),
                             std::move(headers)),
                   nullptr);
}

// ---------------------------------------------------------------- session

struct HttpSession::State {
    mutable std::mutex mutex;
    HttpFields headers;
    std::optional<std::chrono::milliseconds> timeout;
    std::optional<std::string> proxy;

    CURLSH* share = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<State*>(user)->locks[static_cast<std::size_t>(data)].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user) {
        static_cast<State*>(user)->locks[static_cast<std::size_t>(data)].unlock();
    }

    // A transfer handle bound to the shared jar, for reading or changing it.
    void with_jar(CURLoption option, const char* value) const {
        EasyHandle easy;
        set_option(easy.handle, CURLOPT_SHARE, share);
        set_option(easy.handle, CURLOPT_COOKIEFILE, "");
        set_option(easy.handle, option, value);
    }
};

HttpSession::HttpSession() : state_(std::make_unique<State>()) {
    http_global_init();
    state_->share = curl_share_init();
    if (state_->share == nullptr) throw HttpError(HttpErrorKind::other, "cannot create an HTTP session");
    curl_share_setopt(state_->share, CURLSHOPT_LOCKFUNC, &State::lock);
    curl_share_setopt(state_->share, CURLSHOPT_UNLOCKFUNC, &State::unlock);
    curl_share_setopt(state_->share, CURLSHOPT_USERDATA, state_.get());
    curl_share_setopt(state_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    curl_share_setopt(state_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(state_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
}

HttpSession::~HttpSession() { curl_share_cleanup(state_->share); }

void HttpSession::set_headers(HttpFields headers) {
    std::lock_guard lock(state_->mutex);
    state_->headers = std::move(headers);
}

void HttpSession::set_header(std::string name, std::string value) {
    std::lock_guard lock(state_->mutex);
    set_field(state_->headers, name, std::move(value));
}

HttpFields HttpSession::headers() const {
    std::lock_guard lock(state_->mutex);
    return state_->headers;
}

void HttpSession::set_timeout(std::chrono::milliseconds timeout) {
    std::lock_guard lock(state_->mutex);
    state_->timeout = timeout;
}

void HttpSession::set_proxy(std::optional<std::string> proxy) {
    std::lock_guard lock(state_->mutex);
    state_->proxy = std::move(proxy);
}

std::optional<std::string> HttpSession::proxy() const {
    std::lock_guard lock(state_->mutex);
    return state_->proxy;
}

void HttpSession::set_cookie(std::string_view name, std::string_view value,
                             std::string_view domain, std::string_view path) {
    // One line of the classic cookie-file format: domain, whether subdomains
    // match, path, secure only, expiry (0: for the session), name, value.
    std::string line;
    line.append(domain).append(domain.starts_with('.') ? "\tTRUE\t" : "\tFALSE\t");
    line.append(path).append("\tFALSE\t0\t").append(name).append("\t").append(value);
    state_->with_jar(CURLOPT_COOKIELIST, line.c_str());
}

HttpFields HttpSession::cookies() const {
    EasyHandle easy;
    set_option(easy.handle, CURLOPT_SHARE, state_->share);
    set_option(easy.handle, CURLOPT_COOKIEFILE, "");
    curl_slist* list = nullptr;
    curl_easy_getinfo(easy.handle, CURLINFO_COOKIELIST, &list);
    HttpFields out;
    for (curl_slist* item = list; item != nullptr; item = item->next) {
        std::string_view line(item->data);
        std::vector<std::string_view> columns;
        while (true) {
            auto tab = line.find('\t');
            columns.push_back(line.substr(0, tab));
            if (tab == std::string_view::npos) break;
            line.remove_prefix(tab + 1);
        }
        if (columns.size() >= 7) out.emplace_back(std::string(columns[5]), std::string(columns[6]));
    }
    curl_slist_free_all(list);
    return out;
}

void HttpSession::clear_cookies() { state_->with_jar(CURLOPT_COOKIELIST, "ALL"); }

HttpResponse HttpSession::request(HttpRequest request) const {
    {
        std::lock_guard lock(state_->mutex);
        HttpFields merged;
        for (const auto& field : state_->headers) {
            if (!has_field(request.headers, field.first)) merged.push_back(field);
        }
        merged.insert(merged.end(), std::make_move_iterator(request.headers.begin()),
                      std::make_move_iterator(request.headers.end()));
        request.headers = std::move(merged);
        if (!request.timeout) request.timeout = state_->timeout;
        if (!request.proxy) request.proxy = state_->proxy;
    }
    return perform(request, state_->share);
}

HttpResponse HttpSession::get(std::string url, HttpFields params, HttpFields headers) const {
    return request(make_request("GET", std::move(url), std::move(params), std::move(headers)));
}

HttpResponse HttpSession::head(std::string url, HttpFields headers) const {
    return request(make_request("HEAD", std::move(url), {}, std::move(headers)));
}

HttpResponse HttpSession::post(std::string url, std::string body, std::string content_type,
                               HttpFields headers) const {
    return request(make_post(std::move(url), std::move(body), std::move(content_type),
                             std::move(headers)));
}

}  // namespace tunara
