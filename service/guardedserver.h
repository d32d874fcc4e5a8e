#pragma once
// The HTTP server kxservice runs on: cpp-httplib's request handling, with the
// connection handling made safe to put on a network.
//
// - A deadline per request, not per read: the request line and headers must
//   arrive within headerSecs of the first byte (a client that sends one header
//   line every few seconds is cut off), the body within the time the handler
//   grants for its size (extendDeadline), and the reply must be taken within
//   writeSecs.
// - At most perAddress connections per client address; more are closed at
//   once, before anything is read. With workers threads, filling the pool takes
//   workers / perAddress addresses, each holding a worker at most headerSecs.
// - HTTPS through the same path (the handshake is bounded like a request).
#include <httplib.h>

#include <QString>

#include <map>
#include <memory>
#include <mutex>
#include <string>

class GuardedServer : public httplib::Server
{
public:
    struct Limits {
        int workers = 128;
        int perAddress = 24;
        int headerSecs = 10;
        int writeSecs = 120;
        int keepAliveSecs = 5;
        // A reverse proxy in front (its address): it carries every client's
        // connections, so it is not capped; the proxy bounds the clients.
        std::string proxy;
    };
    // certificate and key set: HTTPS; check isTlsValid().
    GuardedServer(const Limits &limits, const QString &certificate = {}, const QString &privateKey = {});
    ~GuardedServer() override;

    bool isTls() const { return m_tls != nullptr; }
    bool isTlsValid() const;

    // From a handler (pre-routing): the current request's remaining reading
    // time becomes secs from now. No effect outside a request.
    static void extendDeadline(int secs);
    // From a handler: the connection ends after this reply (a refused request
    // whose body was not read must not be taken for the next request).
    static void closeAfterReply();
    // Connections now open from address (tests).
    int openFrom(const std::string &address);

private:
    bool process_and_close_socket(socket_t sock) override;
    bool admit(const std::string &address);
    void release(const std::string &address);
    bool stopping() const;

    Limits m_limits;
    std::unique_ptr<httplib::SSLServer> m_tls; // holds the certificate's context
    std::mutex m_mutex;
    std::map<std::string, int> m_open;
};
