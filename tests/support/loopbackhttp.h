#pragma once
// A service on 127.0.0.1 that answers as a test says, on a port of its own:
// routes are added to `server`, and stall() holds a request until the service
// goes (an answer that never comes). Header only: just the tests that link
// the HTTP library include it.
#include <httplib.h>

#include <QString>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

struct LoopbackHttpServer {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    // Requests that reached the service, answered or not.
    std::atomic<int> requests{0};

    LoopbackHttpServer()
    {
        server.set_pre_routing_handler([this](const httplib::Request &, httplib::Response &) {
            ++requests;
            return httplib::Server::HandlerResponse::Unhandled;
        });
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        // stop() before the loop runs would be lost, and the loop never end.
        while (!server.is_running())
            std::this_thread::yield();
    }
    ~LoopbackHttpServer()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            release = true;
        }
        released.notify_all();
        server.stop();
        thread.join();
    }
    LoopbackHttpServer(const LoopbackHttpServer &) = delete;
    LoopbackHttpServer &operator=(const LoopbackHttpServer &) = delete;

    QString root() const { return QStringLiteral("http://127.0.0.1:%1").arg(port); }
    std::string url(const char *path) const { return root().toStdString() + path; }
    // Requests on path (GET or POST) wait until the service goes, then get "{}".
    void stall(const std::string &path, bool get = false)
    {
        auto handler = [this](const httplib::Request &, httplib::Response &res) {
            std::unique_lock<std::mutex> lock(mutex);
            released.wait(lock, [this] { return release; });
            res.set_content("{}", "application/json");
        };
        if (get)
            server.Get(path, handler);
        else
            server.Post(path, handler);
    }
};
