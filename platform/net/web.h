// Web requests on libcurl's multi interface, polled once per frame and never blocking it. libcurl is
// opened on the first http or https request; without it those fail as "web client not available".
// Links come from outside (catalogues), so every request is bounded: http, https and file only,
// no redirect into file, TLS verified, capped body, connect/low-speed/total time limits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/sequence.h"
#include "platform/core/service.h"
#include "platform/core/texture.h"

namespace sky {

struct CurlLibrary;

inline constexpr size_t kCatalogueMaxBytes = size_t(1) << 20;  // 1 MiB
inline constexpr size_t kImageMaxBytes = size_t(8) << 20;      // 8 MiB

struct WebSettings {
    double connectTimeout = 10;  // seconds
    double totalTimeout = 30;    // seconds, the whole transfer
    long lowSpeedBytes = 64;     // below this many bytes per second ...
    double lowSpeedTime = 10;    // ... for this many seconds, the transfer is dropped
    long maxRedirects = 5;
    std::string clientLibrary = "libcurl.so.4";  // opened on the first http or https request
};

class WebRequest : public std::enable_shared_from_this<WebRequest> {
public:
    struct Private;  // the transfer, owned by the Web service while it runs
    WebRequest(std::string url, size_t maxBytes);
    ~WebRequest();
    WebRequest(const WebRequest&) = delete;
    WebRequest& operator=(const WebRequest&) = delete;

    const std::string& url() const { return url_; }
    size_t maxBytes() const { return maxBytes_; }
    bool done() const { return done_; }
    // Empty when the transfer succeeded (an HTTP status of 400 or more is an error).
    const std::string& error() const { return error_; }
    bool ok() const { return done_ && error_.empty(); }
    long status() const { return status_; }  // HTTP status; 0 for file links

    const std::vector<uint8_t>& bytes() const { return bytes_; }
    std::string_view text() const { return {reinterpret_cast<const char*>(bytes_.data()), bytes_.size()}; }
    // The body decoded as a PNG or JPEG, once; nullptr with imageError() set when it is not one.
    TexturePtr image() const;
    const std::string& imageError() const;

    // A sequence may `co_await *request`: it resumes on the first frame after the request is done.
    WaitAwaiter operator co_await() const;

    // Used by the Web service.
    void finish(std::string error, long status);
    bool append(const char* data, size_t size);  // false when the cap is passed
    bool overCap() const { return overCap_; }
    std::unique_ptr<Private> transfer;

private:
    std::string url_;
    size_t maxBytes_;
    bool done_ = false;
    bool overCap_ = false;
    std::string error_;
    long status_ = 0;
    std::vector<uint8_t> bytes_;
    mutable bool decoded_ = false;
    mutable TexturePtr image_;
    mutable std::string imageError_;
};
using WebRequestPtr = std::shared_ptr<WebRequest>;

class Web : public Service {
public:
    explicit Web(Engine& engine);
    ~Web() override;

    WebSettings settings;  // read when a request starts

    // Starts a GET of url with a body cap. A link that is not http, https or a file link to a
    // regular file within the cap fails at once (the request is done on return); a file link is
    // opened and checked here and read at the next poll, never through curl. A request that
    // nobody holds any more is dropped at the next poll. Diagnostics go to the log with the
    // prefix "net: ". With `fileFolder`, a file link must name a file directly in that folder and
    // no link is followed there: neither the folder nor the file may be one.
    WebRequestPtr get(const std::string& url, size_t maxBytes = kCatalogueMaxBytes,
                      const std::filesystem::path& fileFolder = {});

    // Moves every transfer along without waiting; the engine calls it before update().
    void poll();
    void beforeUpdate() override { poll(); }
    size_t activeCount() const { return active_.size(); }

private:
    bool startClient();  // false (logged once) when the library cannot be had

    const CurlLibrary* curl_ = nullptr;
    bool clientTried_ = false;
    void* multi_ = nullptr;  // CURLM
    std::vector<WebRequestPtr> active_;
};

}  // namespace sky
