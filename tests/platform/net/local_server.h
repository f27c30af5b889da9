// Test helpers for anything that talks to the web: a small HTTP/1.1 server on 127.0.0.1 on a
// free port (one thread per connection, every answer closes its connection, so handlers can
// misbehave at will), in-memory PNG/JPEG images, and a frame loop that waits in real time.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/engine.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace sky::test {

// One thread accepts, and each connection gets a thread of its own that runs serve(). Handlers
// therefore run off the test's thread, and whatever they capture by reference must stay valid
// while they run. Routes, hit counts and the thread list are shared under mutex_.
class LocalServer {
public:
    // One request and its connection; the handler answers through it (or does not).
    class Exchange {
    public:
        // Borrows the descriptor: serve() closes it after the handler returns, so an Exchange must
        // not be kept beyond the handler.
        Exchange(LocalServer& server, int fd, std::string target) : server(server), fd_(fd), target(std::move(target)) {}

        LocalServer& server;
        // "/a?b=1" gives "/a"; without a '?' find returns npos and the whole target is kept.
        std::string path() const { return target.substr(0, target.find('?')); }

        // Status line and headers; contentLength < 0 sends none, so the body ends at close.
        bool head(int status, const std::string& type, long long contentLength) {
            std::string h = "HTTP/1.1 " + std::to_string(status) + " X\r\nConnection: close\r\n";
            if (!type.empty()) h += "Content-Type: " + type + "\r\n";
            if (contentLength >= 0) h += "Content-Length: " + std::to_string(contentLength) + "\r\n";
            // The extra line break makes the blank line that ends the headers.
            return write(h + "\r\n");
        }
        // send may take only part of the bytes, so the rest is tried again. MSG_NOSIGNAL turns a
        // closed connection into a false return instead of a SIGPIPE that would end the test
        // process.
        bool write(std::string_view bytes) {
            while (!bytes.empty()) {
                ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
                if (n <= 0) return false;
                bytes.remove_prefix(size_t(n));
            }
            return true;
        }
        void respond(int status, const std::string& body, const std::string& type = "application/octet-stream") {
            if (head(status, type, (long long)body.size())) write(body);
        }
        void redirect(const std::string& location) {
            write("HTTP/1.1 302 Found\r\nConnection: close\r\nLocation: " + location + "\r\nContent-Length: 0\r\n\r\n");
        }
        // Drops the connection with a reset instead of an orderly close.
        void reset() {
            // Lingering for zero seconds makes the later close() send a reset. Nothing is closed
            // here, so the handler has to return for it to take effect.
            linger l{1, 0};
            ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        }

    private:
        int fd_;
        std::string target;
    };
    using Handler = std::function<void(Exchange&)>;

    LocalServer() {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the system pick a free one; getsockname below reads it back for url().
        addr.sin_port = 0;
        ::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(listen_, 64);
        socklen_t len = sizeof addr;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
        port = ntohs(addr.sin_port);
        acceptor_ = std::thread([this] { acceptLoop(); });
    }
    ~LocalServer() {
        // The order matters: the flag ends the loops, and joining the acceptor first means no
        // connection thread can be added while the list is emptied.
        stopping = true;
        acceptor_.join();
        ::close(listen_);
        std::vector<std::thread> threads;
        {
            // The threads are moved out under the lock but joined without it, because serve()
            // needs mutex_ to look up its route and would otherwise deadlock with this join.
            std::lock_guard lock(mutex_);
            threads.swap(connections_);
        }
        for (auto& t : threads) t.join();
    }
    LocalServer(const LocalServer&) = delete;
    LocalServer& operator=(const LocalServer&) = delete;

    // Exact path (query ignored), or a prefix when the route ends in '*'.
    void on(const std::string& route, Handler handler) {
        std::lock_guard lock(mutex_);
        routes_[route] = std::move(handler);
    }

    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }

    // Sleeps up to `seconds` in small steps; false when the server stops meanwhile.
    bool pause(double seconds) const {
        // Sleeping 10 ms at a time lets a waiting handler notice the server's end, so the
        // destructor is not held up for the full pause.
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            if (stopping) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return !stopping;
    }

    int hits(const std::string& path) {
        std::lock_guard lock(mutex_);
        // Counts requests by path without the query, including those answered with 404; a path not
        // yet asked for gives 0.
        return hits_[path];
    }

    int port = 0;
    std::atomic<bool> stopping{false};

private:
    void acceptLoop() {
        while (!stopping) {
            pollfd p{listen_, POLLIN, 0};
            // The 20 ms timeout limits how long the loop can go without looking at `stopping`.
            if (::poll(&p, 1, 20) <= 0) continue;
            int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            std::lock_guard lock(mutex_);
            connections_.emplace_back([this, fd] { serve(fd); });
        }
    }

    void serve(int fd) {
        std::string request;
        char buffer[4096];
        // Reads only up to the blank line after the headers, with a cap of 64 KiB; a request body
        // is not waited for.
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536 && !stopping) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            request.append(buffer, size_t(n));
        }
        // For "GET /x HTTP/1.1" the target is what lies between the first two spaces. With no
        // space at all, sp1 + 1 wraps to 0, the second search fails too, and the check below skips
        // the request.
        size_t sp1 = request.find(' '), sp2 = request.find(' ', sp1 + 1);
        if (sp1 != std::string::npos && sp2 != std::string::npos) {
            Exchange exchange(*this, fd, request.substr(sp1 + 1, sp2 - sp1 - 1));
            // Copied out of the map so that it runs without the lock; a slow handler would
            // otherwise block other connections and hits().
            Handler handler;
            {
                std::lock_guard lock(mutex_);
                std::string path = exchange.path();
                ++hits_[path];
                for (auto& [route, h] : routes_) {
                    bool prefix = !route.empty() && route.back() == '*';
                    if (prefix ? path.rfind(route.substr(0, route.size() - 1), 0) == 0 : path == route) handler = h;
                }
            }
            if (handler)
                handler(exchange);
            else
                exchange.respond(404, "not found", "text/plain");
        }
        ::close(fd);
    }

    int listen_ = -1;
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<std::thread> connections_;
    std::map<std::string, Handler> routes_;
    std::map<std::string, int> hits_;
};

// A solid-colour image, encoded.
inline std::string encodeImage(int w, int h, uint32_t rgba, bool jpeg = false) {
    std::vector<uint8_t> pixels(size_t(w) * size_t(h) * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        // The top byte is red and the lowest alpha: 0x11223344 gives 0x11, 0x22, 0x33, 0x44. JPEG
        // has no alpha, so the last byte is lost there.
        pixels[i] = uint8_t(rgba >> 24);
        pixels[i + 1] = uint8_t(rgba >> 16);
        pixels[i + 2] = uint8_t(rgba >> 8);
        pixels[i + 3] = uint8_t(rgba);
    }
    std::string out;
    // The encoder may hand over its output in several pieces, so each call appends.
    auto sink = [](void* context, void* data, int size) {
        static_cast<std::string*>(context)->append(static_cast<const char*>(data), size_t(size));
    };
    if (jpeg)
        stbi_write_jpg_to_func(sink, &out, w, h, 4, pixels.data(), 90);
    else
        stbi_write_png_to_func(sink, &out, w, h, 4, pixels.data(), w * 4);
    return out;
}

// Runs frames until `done` holds or `realSeconds` of wall time pass; true when it held.
inline bool runUntil(Engine& engine, const std::function<bool()>& done, double realSeconds = 5,
                     double frameDt = 1.0 / 60.0) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(realSeconds);
    // Checked before the first frame, so a condition that already holds costs none. The sleep
    // gives server threads and sockets real time, since frameDt is only the step told to the
    // engine.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        engine.frame(frameDt);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace sky::test
