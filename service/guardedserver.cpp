/*
 * Serves each accepted connection with per-request deadlines and a cap on open connections per
 * client address. process_and_close_socket admits the peer address into m_open, which m_mutex
 * guards, and runs an optional TLS handshake bounded by headerSecs. It then loops over keep-alive
 * requests through a DeadlineStream and finally releases the address and closes the socket.
 * DeadlineStream turns each request's read time and each reply's write time into absolute
 * deadlines, and every recv, send and poll is held to them. Handlers reach the stream of their own
 * connection through the thread-local t_current, using the static extendDeadline and
 * closeAfterReply.
 */
#include "service/guardedserver.h"

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>

namespace {
using Clock = std::chrono::steady_clock;
constexpr int kSliceMs = 100; // how often a wait looks whether the server stops

std::string addressOf(const sockaddr_storage &a, int *port)
{
    char text[INET6_ADDRSTRLEN] = {0};
    if (a.ss_family == AF_INET6) {
        const auto *in6 = reinterpret_cast<const sockaddr_in6 *>(&a);
        *port = ntohs(in6->sin6_port);
        // An IPv4 client on a dual-stack socket counts as its IPv4 address.
        if (IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr)) {
            inet_ntop(AF_INET, &in6->sin6_addr.s6_addr[12], text, sizeof text);
            return text;
        }
        inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
        return text;
    }
    if (a.ss_family == AF_INET) {
        const auto *in = reinterpret_cast<const sockaddr_in *>(&a);
        *port = ntohs(in->sin_port);
        inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        return text;
    }
    *port = -1;
    return {};
}

// local chooses getsockname (our end) over getpeername (the client's end). A failed call gives an
// empty string and port -1, and every such peer then shares the empty-string key in admit.
std::string endpoint(int sock, bool local, int *port)
{
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    const int rc = local ? getsockname(sock, reinterpret_cast<sockaddr *>(&a), &len)
                         : getpeername(sock, reinterpret_cast<sockaddr *>(&a), &len);
    if (rc != 0) {
        *port = -1;
        return {};
    }
    return addressOf(a, port);
}

// Each blocking call on the socket may take at most until deadline.
void limitTo(int sock, int option, Clock::time_point deadline)
{
    // A deadline that has already passed still gets 1 ms, because a zero timeval means no timeout
    // at all for SO_RCVTIMEO and SO_SNDTIMEO.
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
    left = std::max(left, std::chrono::microseconds(1000));
    timeval tv{};
    // With 2.5 s left, left is 2500000 µs, which gives tv_sec 2 and tv_usec 500000.
    tv.tv_sec = time_t(left.count() / 1000000);
    tv.tv_usec = suseconds_t(left.count() % 1000000);
    setsockopt(sock, SOL_SOCKET, option, &tv, sizeof tv);
}

// One connection; each request on it has its own deadlines.
class DeadlineStream : public httplib::Stream
{
public:
    // Owns neither the socket nor the SSL object; ssl is null on plain TCP, and
    // process_and_close_socket frees both once the stream is gone.
    DeadlineStream(int sock, SSL *ssl, int writeSecs) : m_sock(sock), m_ssl(ssl), m_writeSecs(writeSecs) {}

    // Called before each request on the connection: the header clock starts now, and the write
    // clock is re-armed so the next reply gets its own writeSecs.
    void startRequest(int headerSecs)
    {
        m_readDeadline = Clock::now() + std::chrono::seconds(headerSecs);
        m_writing = false;
        m_closeAfter = false;
    }
    void closeAfter() { m_closeAfter = true; }
    bool closing() const { return m_closeAfter; }
    // Replaces the read deadline with secs counted from now; nothing is added to the time that is
    // left.
    void extend(int secs) { m_readDeadline = Clock::now() + std::chrono::seconds(secs); }
    // Bytes OpenSSL has already decrypted sit outside the socket, and poll cannot see them, so
    // they count as buffered just like unread bytes in m_buffer.
    bool hasBuffered() const { return m_pos < m_end || (m_ssl && SSL_pending(m_ssl) > 0); }

    bool is_readable() const override { return hasBuffered() || wait(POLLIN, m_readDeadline); }
    bool is_writable() const override { return wait(POLLOUT, writeDeadline()); }

    ssize_t read(char *ptr, size_t size) override
    {
        if (m_pos == m_end) {
            const ssize_t n = fill();
            if (n <= 0)
                return n;
        }
        // Returns at most what is left from one fill, so a caller may get fewer bytes than it
        // asked for and must call again.
        const size_t n = std::min(size, m_end - m_pos);
        std::memcpy(ptr, m_buffer + m_pos, n);
        m_pos += n;
        return ssize_t(n);
    }

    ssize_t write(const char *ptr, size_t size) override
    {
        const Clock::time_point deadline = writeDeadline();
        // Once the reply's writeSecs have passed, every write fails at once without touching the
        // socket.
        if (Clock::now() >= deadline)
            return -1;
        limitTo(m_sock, SO_SNDTIMEO, deadline);
        if (m_ssl) {
            // SSL_write takes an int length, so the size is clamped to INT_MAX. Zero and errors
            // both become -1, so the caller sees a failure.
            const int n = SSL_write(m_ssl, ptr, int(std::min<size_t>(size, INT_MAX)));
            return n > 0 ? n : -1;
        }
        ssize_t n;
        do
            n = ::send(m_sock, ptr, size, MSG_NOSIGNAL);
        while (n < 0 && errno == EINTR);
        return n;
    }

    void get_remote_ip_and_port(std::string &ip, int &port) const override { ip = endpoint(m_sock, false, &port); }
    void get_local_ip_and_port(std::string &ip, int &port) const override { ip = endpoint(m_sock, true, &port); }
    socket_t socket() const override { return m_sock; }

private:
    // Empties the buffer first, so a failed fill leaves nothing stale to read. It returns -1 after
    // the deadline or on any TLS end or error, and 0 on an orderly plain-TCP close.
    ssize_t fill()
    {
        m_pos = m_end = 0;
        if (Clock::now() >= m_readDeadline)
            return -1;
        // The receive timeout stops one blocking recv or SSL_read from outlasting the request's
        // read deadline.
        limitTo(m_sock, SO_RCVTIMEO, m_readDeadline);
        ssize_t n;
        if (m_ssl) {
            const int r = SSL_read(m_ssl, m_buffer, int(sizeof m_buffer));
            n = r > 0 ? r : -1;
        } else {
            do
                n = ::recv(m_sock, m_buffer, sizeof m_buffer, 0);
            while (n < 0 && errno == EINTR);
        }
        if (n > 0)
            m_end = size_t(n);
        return n;
    }
    bool wait(short events, Clock::time_point deadline) const
    {
        // The time left is cut to whole milliseconds, so under 1 ms counts as expired and wait
        // returns false without polling.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd p{m_sock, events, 0};
        int rc;
        do
            rc = ::poll(&p, 1, int(std::min<long long>(left, INT_MAX)));
        while (rc < 0 && errno == EINTR);
        // Only the requested event counts: a poll that reports just POLLHUP or POLLERR returns
        // false.
        return rc > 0 && (p.revents & events);
    }
    Clock::time_point writeDeadline() const
    {
        // The reply's time starts with its first byte.
        if (!m_writing) {
            // Mutable because the const is_writable can be the first call that starts the write
            // clock.
            m_writing = true;
            m_writeStart = Clock::now();
        }
        return m_writeStart + std::chrono::seconds(m_writeSecs);
    }

    int m_sock;
    SSL *m_ssl;
    int m_writeSecs;
    // Starts as now, so a read before startRequest fails at once.
    Clock::time_point m_readDeadline = Clock::now();
    bool m_closeAfter = false;
    mutable bool m_writing = false;
    mutable Clock::time_point m_writeStart;
    // The unread bytes are m_buffer[m_pos, m_end); read refills only when m_pos reaches m_end.
    char m_buffer[4096];
    size_t m_pos = 0, m_end = 0;
};

// Set only around process_request, on the worker thread that runs it, so the static extendDeadline
// and closeAfterReply called from a handler reach the stream of that thread's own connection.
thread_local DeadlineStream *t_current = nullptr;

// A request refused before its body was read: the reply is sent, then what the
// client still sends is read and dropped for a moment, so the close does not
// reset the connection before the client has read the reply.
void lingerClose(int sock)
{
    constexpr int kLingerMs = 2000;
    // Draining stops after 2 s or 4 MiB, whichever comes first, so a client that keeps sending
    // cannot hold the worker.
    constexpr size_t kLingerBytes = 4 * 1024 * 1024;
    ::shutdown(sock, SHUT_WR);
    const auto end = Clock::now() + std::chrono::milliseconds(kLingerMs);
    size_t dropped = 0;
    char buffer[16384];
    while (dropped < kLingerBytes) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        pollfd p{sock, POLLIN, 0};
        // The poll waits only for the time left, so the whole drain keeps to kLingerMs even across
        // several reads.
        if (left <= 0 || ::poll(&p, 1, int(left)) <= 0)
            break;
        const ssize_t n = ::recv(sock, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        dropped += size_t(n);
    }
}
} // namespace

GuardedServer::GuardedServer(const Limits &limits, const QString &certificate, const QString &privateKey)
    : m_limits(limits)
{
    // A workers value of zero or less still gets a pool of one thread.
    const size_t workers = size_t(std::max(1, limits.workers));
    new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
    // Either path alone turns TLS on; a missing half then shows up as isTlsValid() returning
    // false.
    if (!certificate.isEmpty() || !privateKey.isEmpty()) {
        // Only its context is used: the certificate and key, loaded and checked.
        m_tls = std::make_unique<httplib::SSLServer>(certificate.toLocal8Bit().constData(),
                                                     privateKey.toLocal8Bit().constData());
        // A peer that goes mid-reply must not end the process.
        std::signal(SIGPIPE, SIG_IGN);
    }
}

GuardedServer::~GuardedServer() = default;

bool GuardedServer::isTlsValid() const { return m_tls && m_tls->is_valid(); }

// Outside a request on this thread t_current is null, so both static calls do nothing.
void GuardedServer::extendDeadline(int secs)
{
    if (t_current)
        t_current->extend(secs);
}

void GuardedServer::closeAfterReply()
{
    if (t_current)
        t_current->closeAfter();
}

int GuardedServer::openFrom(const std::string &address)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_open.find(address);
    return it == m_open.end() ? 0 : it->second;
}

// The proxy address has no cap but is still counted, so release stays balanced for it. Every true
// return must be matched by exactly one release.
bool GuardedServer::admit(const std::string &address)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    int &open = m_open[address];
    if (open >= m_limits.perAddress && address != m_limits.proxy)
        return false;
    ++open;
    return true;
}

// The entry is erased at zero, so m_open holds only addresses that still have connections open.
void GuardedServer::release(const std::string &address)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_open.find(address);
    if (it != m_open.end() && --it->second <= 0)
        m_open.erase(it);
}

// The server treats an invalidated listening socket as the sign that it is stopping; the idle
// loops below check it every slice.
bool GuardedServer::stopping() const { return svr_sock_ == INVALID_SOCKET; }

bool GuardedServer::process_and_close_socket(socket_t sock)
{
    int port = 0;
    // The address is taken before anything is read, so a refused connection costs no parsing.
    const std::string address = endpoint(sock, false, &port);
    bool ret = false;
    if (admit(address)) {
        SSL *ssl = nullptr;
        bool ready = true;
        if (m_tls) {
            ssl = SSL_new(m_tls->ssl_context());
            // Both directions share the header deadline, so a handshake that stalls cannot hold a
            // worker longer than headerSecs.
            const auto deadline = Clock::now() + std::chrono::seconds(m_limits.headerSecs);
            limitTo(sock, SO_RCVTIMEO, deadline);
            limitTo(sock, SO_SNDTIMEO, deadline);
            // A failed handshake leaves ready false: no request is served, but ssl is still freed
            // below.
            ready = ssl && SSL_set_fd(ssl, sock) == 1 && SSL_accept(ssl) == 1;
        }
        if (ready) {
            // A reply goes in more than one write: without this, every reply on a
            // kept-alive connection would wait for the client's delayed ACK.
            const int on = 1;
            setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            DeadlineStream stream(sock, ssl, m_limits.writeSecs);
            // A keep-alive maximum of 0 still allows one request.
            size_t count = std::max<size_t>(1, keep_alive_max_count_);
            // The shorter of the library's keep-alive timeout and keepAliveSecs bounds the wait
            // between requests.
            const time_t idleSecs = std::min<time_t>(keep_alive_timeout_sec_, m_limits.keepAliveSecs);
            for (; count > 0 && !stopping(); --count) {
                // Idle between requests: wait for the next one's first byte.
                const auto idleEnd = Clock::now() + std::chrono::seconds(idleSecs);
                // Bytes already buffered, such as a pipelined next request, skip the idle wait.
                bool readable = stream.hasBuffered();
                while (!readable && !stopping() && Clock::now() < idleEnd) {
                    pollfd p{sock, POLLIN, 0};
                    // Polling in kSliceMs slices lets stop() end an idle connection within about
                    // 100 ms instead of after the full idle time.
                    readable = ::poll(&p, 1, kSliceMs) > 0;
                }
                if (!readable || stopping())
                    break;
                stream.startRequest(m_limits.headerSecs);
                bool closed = false;
                t_current = &stream;
                // count == 1 marks the last request allowed on this connection. The setup callback
                // hands the session to the handler as req.ssl.
                ret = process_request(stream, count == 1, closed, [ssl](httplib::Request &req) { req.ssl = ssl; });
                t_current = nullptr;
                if (!ret || closed || stream.closing())
                    break;
            }
            // Lingering is only done on plain TCP, where the raw socket carries the client's
            // leftover body bytes.
            if (stream.closing() && !ssl)
                lingerClose(sock);
        }
        if (ssl) {
            // SSL_shutdown is only called after a completed handshake; the object is freed in
            // either case.
            if (ready)
                SSL_shutdown(ssl);
            SSL_free(ssl);
        }
        release(address);
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return ret;
}
