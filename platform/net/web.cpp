#include "platform/net/web.h"

#include <curl/curl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "platform/core/log.h"
#include "platform/net/image.h"

namespace sky {

struct WebRequest::Private {
    CURL* easy = nullptr;
    char errorBuffer[CURL_ERROR_SIZE] = {};
};

namespace {

void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* request = static_cast<WebRequest*>(user);
    size_t n = size * count;
    return request->append(data, n) ? n : 0;  // 0 makes curl stop with a write error
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

// Only these schemes, and no byte that would cut or bend the link on its way to curl.
std::string linkProblem(const std::string& url) {
    if (!startsWithNoCase(url, "http://") && !startsWithNoCase(url, "https://") && !startsWithNoCase(url, "file://"))
        return "unsupported link (only http, https and file)";
    for (unsigned char c : url)
        if (c < 0x20 || c == 0x7f) return "link holds a control character";
    return {};
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// curl reads file links synchronously, so one naming a pipe or a device (file:///dev/stdin)
// would stall the frame: only regular files are read.
std::string fileLinkProblem(const std::string& url) {
    std::string rest = url.substr(7);  // after "file://"
    if (startsWithNoCase(rest, "localhost/")) rest = rest.substr(9);
    if (rest.empty() || rest[0] != '/') return "file link without an absolute path";
    std::string path;
    for (size_t i = 0; i < rest.size() && rest[i] != '?' && rest[i] != '#'; ++i) {
        if (rest[i] == '%' && i + 2 < rest.size() && hexValue(rest[i + 1]) >= 0 && hexValue(rest[i + 2]) >= 0) {
            char c = char(hexValue(rest[i + 1]) * 16 + hexValue(rest[i + 2]));
            if (c == '\0') return "file link holds a NUL";
            path += c;
            i += 2;
        } else {
            path += rest[i];
        }
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return "no such file: " + path;
    if (!S_ISREG(info.st_mode)) return "not a regular file: " + path;
    return {};
}

}  // namespace

// ---- WebRequest

WebRequest::WebRequest(std::string url, size_t maxBytes) : url_(std::move(url)), maxBytes_(maxBytes) {}

WebRequest::~WebRequest() {
    if (transfer && transfer->easy) curl_easy_cleanup(transfer->easy);
}

bool WebRequest::append(const char* data, size_t size) {
    if (size > maxBytes_ - bytes_.size()) {
        overCap_ = true;
        return false;
    }
    bytes_.insert(bytes_.end(), reinterpret_cast<const uint8_t*>(data), reinterpret_cast<const uint8_t*>(data) + size);
    return true;
}

void WebRequest::finish(std::string error, long status) {
    error_ = std::move(error);
    status_ = status;
    done_ = true;
    if (!error_.empty()) bytes_.clear();  // a failed body is never handed on as if whole
}

TexturePtr WebRequest::image() const {
    if (!decoded_) {
        decoded_ = true;
        if (!done_)
            imageError_ = "request not done";
        else if (!error_.empty())
            imageError_ = error_;
        else
            image_ = decodeImage(bytes_, &imageError_);
    }
    return image_;
}

const std::string& WebRequest::imageError() const {
    image();
    return imageError_;
}

WaitAwaiter WebRequest::operator co_await() const {
    return waitUntil([self = shared_from_this()] { return self->done(); });
}

// ---- Web

Web::Web(Engine& engine) : Service(engine) {
    initCurlOnce();
    multi_ = curl_multi_init();
}

Web::~Web() {
    for (auto& request : active_) {
        curl_multi_remove_handle(static_cast<CURLM*>(multi_), request->transfer->easy);
        curl_easy_cleanup(request->transfer->easy);
        request->transfer->easy = nullptr;
        request->finish("cancelled", 0);
    }
    active_.clear();
    if (multi_) curl_multi_cleanup(static_cast<CURLM*>(multi_));
}

WebRequestPtr Web::get(const std::string& url, size_t maxBytes) {
    auto request = std::make_shared<WebRequest>(url, maxBytes);
    auto refuse = [&](const std::string& why) {
        Log::info("net: " + url + ": " + why);
        request->finish(why, 0);
        return request;
    };
    if (std::string problem = linkProblem(url); !problem.empty()) return refuse(problem);
    if (startsWithNoCase(url, "file://"))
        if (std::string problem = fileLinkProblem(url); !problem.empty()) return refuse(problem);
    if (!multi_) return refuse("web client not available");

    request->transfer = std::make_unique<WebRequest::Private>();
    CURL* easy = curl_easy_init();
    if (!easy) return refuse("web client not available");
    request->transfer->easy = easy;

    auto ms = [](double seconds) { return long(std::max(1.0, std::ceil(seconds * 1000))); };
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_PRIVATE, request.get());
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, request->transfer->errorBuffer);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, request.get());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https,file");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, settings.maxRedirects);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, ms(settings.connectTimeout));
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, ms(settings.totalTimeout));
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, settings.lowSpeedBytes);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, long(std::max(1.0, std::ceil(settings.lowSpeedTime))));
    // Refuses early when the length is announced; the count in onBody holds when it is not.
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(maxBytes));
    curl_easy_setopt(easy, CURLOPT_USERAGENT, "skylane");

    if (curl_multi_add_handle(static_cast<CURLM*>(multi_), easy) != CURLM_OK) return refuse("web client not available");
    active_.push_back(request);
    return request;
}

void Web::poll() {
    if (!multi_ || active_.empty()) return;
    auto* multi = static_cast<CURLM*>(multi_);

    // Nobody waits for these any more: drop them instead of finishing the transfer.
    std::erase_if(active_, [&](const WebRequestPtr& request) {
        if (request.use_count() > 1) return false;
        curl_multi_remove_handle(multi, request->transfer->easy);
        return true;
    });

    int running = 0;
    curl_multi_perform(multi, &running);
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
        if (message->msg != CURLMSG_DONE) continue;
        CURL* easy = message->easy_handle;
        CURLcode result = message->data.result;
        WebRequest* raw = nullptr;
        curl_easy_getinfo(easy, CURLINFO_PRIVATE, reinterpret_cast<char**>(&raw));
        auto it = std::find_if(active_.begin(), active_.end(), [&](const WebRequestPtr& r) { return r.get() == raw; });
        curl_multi_remove_handle(multi, easy);
        if (it == active_.end()) continue;
        WebRequestPtr request = *it;
        active_.erase(it);

        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        std::string error;
        if (request->overCap() || result == CURLE_FILESIZE_EXCEEDED) {
            error = "response larger than " + std::to_string(request->maxBytes()) + " bytes";
        } else if (result != CURLE_OK) {
            error = curl_easy_strerror(result);
            if (const char* detail = request->transfer->errorBuffer; detail[0]) error += std::string(": ") + detail;
        } else if (status >= 400) {
            error = "HTTP " + std::to_string(status);
        }
        curl_easy_cleanup(easy);
        request->transfer->easy = nullptr;
        if (!error.empty()) Log::info("net: " + request->url() + ": " + error);
        request->finish(std::move(error), status);
    }
}

}  // namespace sky
