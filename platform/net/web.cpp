#include "platform/net/web.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "platform/core/files.h"
#include "platform/core/log.h"
#include "platform/net/curl_library.h"
#include "platform/net/image.h"
#include "platform/net/log_text.h"

namespace sky {

struct WebRequest::Private {
    const CurlLibrary* curl = nullptr;
    CURL* easy = nullptr;  // an http or https transfer
    int fd = -1;           // a file link: the regular file, opened and checked, read at the next poll
    char errorBuffer[CURL_ERROR_SIZE] = {};
    ~Private() {
        if (easy) curl->easy_cleanup(easy);
        if (fd >= 0) ::close(fd);
    }
};

namespace {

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

// The path of a file link, percent-decoded; empty with why set when the link names none.
std::string filePath(const std::string& url, std::string& why) {
    std::string rest = url.substr(7);  // after "file://"
    if (startsWithNoCase(rest, "localhost/")) rest = rest.substr(9);
    if (rest.empty() || rest[0] != '/') {
        why = "file link without an absolute path";
        return {};
    }
    std::string path;
    for (size_t i = 0; i < rest.size() && rest[i] != '?' && rest[i] != '#'; ++i) {
        if (rest[i] == '%' && i + 2 < rest.size() && hexValue(rest[i + 1]) >= 0 && hexValue(rest[i + 2]) >= 0) {
            char c = char(hexValue(rest[i + 1]) * 16 + hexValue(rest[i + 2]));
            if (c == '\0') {
                why = "file link holds a NUL";
                return {};
            }
            path += c;
            i += 2;
        } else {
            path += rest[i];
        }
    }
    return path;
}

struct FdCloser {
    int fd;
    ~FdCloser() {
        if (fd >= 0) ::close(fd);
    }
};

// Opens the file a link names, for reading at the next poll. The checks are made on the open
// descriptor, so what is checked is what is read: a pipe or a device (file:///dev/stdin) would
// stall the frame, and the non-blocking open cannot wait for a pipe's writer. -1 with why set
// when the link names no regular file within the cap (or, with a folder, none directly in it).
int openFileLink(const std::string& url, size_t maxBytes, const std::filesystem::path& folder, std::string& why) {
    namespace fs = std::filesystem;
    std::string path = filePath(url, why);
    if (path.empty()) return -1;
    FdCloser dir{-1};
    fs::path name = path;
    FileLinks links = FileLinks::Follow;
    if (!folder.empty()) {
        // Opened once, then the file from it: a link swapped in for either is refused, not read.
        std::error_code ec;
        fs::path root = fs::absolute(folder, ec).lexically_normal();
        if (!root.has_filename()) root = root.parent_path();
        // Only the last element is looked up, from the folder, whatever the text says on the way.
        fs::path asked = fs::path(path).lexically_normal();
        if (ec || asked.parent_path() != root || asked.filename().empty() || asked.filename() == "..") {
            why = "file link outside " + root.string() + ": " + path;
            return -1;
        }
        dir.fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (dir.fd < 0) {
            why = "cannot open " + path + ": " + std::strerror(errno);
            return -1;
        }
        name = asked.filename();
        links = FileLinks::Refuse;
    }
    try {
        return openRegularFile(name, maxBytes, links, dir.fd < 0 ? AT_FDCWD : dir.fd);
    } catch (const FileError& e) {
        switch (e.kind()) {
            case FileError::Kind::Open: why = "cannot open " + path + ": " + std::strerror(e.sysError()); break;
            case FileError::Kind::NotRegular: why = "not a regular file: " + path; break;
            case FileError::Kind::TooLarge: why = "response larger than " + std::to_string(maxBytes) + " bytes"; break;
            case FileError::Kind::Read: why = e.what(); break;
        }
        return -1;
    }
}

// Reads an opened file link to its end, within the request's cap (the file may have grown).
std::string readFileLink(WebRequest& request) {
    FdCloser file{request.transfer->fd};
    request.transfer->fd = -1;
    try {
        std::vector<uint8_t> bytes = readOpenedFile(file.fd, request.maxBytes());
        request.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return {};
    } catch (const FileError& e) {
        if (e.kind() == FileError::Kind::TooLarge) return "response larger than " + std::to_string(request.maxBytes()) + " bytes";
        return e.what();
    }
}

void logFailure(const std::string& url, const std::string& error) {
    Log::info("net: " + logText(url) + ": " + logText(error));
}

}  // namespace

// ---- WebRequest

WebRequest::WebRequest(std::string url, size_t maxBytes) : url_(std::move(url)), maxBytes_(maxBytes) {}

WebRequest::~WebRequest() = default;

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

Web::Web(Engine& engine) : Service(engine) {}

Web::~Web() {
    for (auto& request : active_) {
        if (request->transfer->easy) curl_->multi_remove_handle(static_cast<CURLM*>(multi_), request->transfer->easy);
        request->transfer.reset();
        request->finish("cancelled", 0);
    }
    active_.clear();
    if (multi_) curl_->multi_cleanup(static_cast<CURLM*>(multi_));
}

bool Web::startClient() {
    if (clientTried_) return multi_ != nullptr;
    clientTried_ = true;
    std::string why;
    curl_ = loadCurlLibrary(settings.clientLibrary, why);
    if (!curl_) {
        Log::info("net: cannot load " + logText(settings.clientLibrary) + " (" + logText(why) + "): http and https requests are off");
        return false;
    }
    multi_ = curl_->multi_init();
    return multi_ != nullptr;
}

WebRequestPtr Web::get(const std::string& url, size_t maxBytes, const std::filesystem::path& fileFolder) {
    auto request = std::make_shared<WebRequest>(url, maxBytes);
    auto refuse = [&](const std::string& why) {
        logFailure(url, why);
        request->finish(why, 0);
        return request;
    };
    if (std::string problem = linkProblem(url); !problem.empty()) return refuse(problem);
    // File links never reach curl: it would open the path again after our checks, and read it
    // on the frame's thread however long that takes.
    if (startsWithNoCase(url, "file://")) {
        std::string why;
        int fd = openFileLink(url, maxBytes, fileFolder, why);
        if (fd < 0) return refuse(why);
        request->transfer = std::make_unique<WebRequest::Private>();
        request->transfer->fd = fd;
        active_.push_back(request);
        return request;
    }
    if (!startClient()) return refuse("web client not available");

    request->transfer = std::make_unique<WebRequest::Private>();
    request->transfer->curl = curl_;
    CURL* easy = curl_->easy_init();
    if (!easy) return refuse("web client not available");
    request->transfer->easy = easy;

    auto ms = [](double seconds) { return long(std::max(1.0, std::ceil(seconds * 1000))); };
    curl_->easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_->easy_setopt(easy, CURLOPT_PRIVATE, request.get());
    curl_->easy_setopt(easy, CURLOPT_ERRORBUFFER, request->transfer->errorBuffer);
    curl_->easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody);
    curl_->easy_setopt(easy, CURLOPT_WRITEDATA, request.get());
    curl_->easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_->easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_->easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_->easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_->easy_setopt(easy, CURLOPT_MAXREDIRS, settings.maxRedirects);
    curl_->easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_->easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_->easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, ms(settings.connectTimeout));
    curl_->easy_setopt(easy, CURLOPT_TIMEOUT_MS, ms(settings.totalTimeout));
    curl_->easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, settings.lowSpeedBytes);
    curl_->easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, long(std::max(1.0, std::ceil(settings.lowSpeedTime))));
    // Refuses early when the length is announced; the count in onBody holds when it is not.
    curl_->easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(maxBytes));
    curl_->easy_setopt(easy, CURLOPT_USERAGENT, "skylane");

    if (curl_->multi_add_handle(static_cast<CURLM*>(multi_), easy) != CURLM_OK) return refuse("web client not available");
    active_.push_back(request);
    return request;
}

void Web::poll() {
    if (active_.empty()) return;
    auto* multi = static_cast<CURLM*>(multi_);

    // Nobody waits for these any more: drop them instead of finishing the transfer.
    std::erase_if(active_, [&](const WebRequestPtr& request) {
        if (request.use_count() > 1) return false;
        if (request->transfer->easy) curl_->multi_remove_handle(multi, request->transfer->easy);
        return true;
    });

    // File links opened since the last poll: read and done in this frame, as curl would.
    std::erase_if(active_, [&](const WebRequestPtr& request) {
        if (request->transfer->fd < 0) return false;
        std::string error = readFileLink(*request);
        if (!error.empty()) logFailure(request->url(), error);
        request->finish(std::move(error), 0);
        return true;
    });
    if (!multi || active_.empty()) return;

    int running = 0;
    curl_->multi_perform(multi, &running);
    int queued = 0;
    while (CURLMsg* message = curl_->multi_info_read(multi, &queued)) {
        if (message->msg != CURLMSG_DONE) continue;
        CURL* easy = message->easy_handle;
        CURLcode result = message->data.result;
        WebRequest* raw = nullptr;
        curl_->easy_getinfo(easy, CURLINFO_PRIVATE, reinterpret_cast<char**>(&raw));
        auto it = std::find_if(active_.begin(), active_.end(), [&](const WebRequestPtr& r) { return r.get() == raw; });
        curl_->multi_remove_handle(multi, easy);
        if (it == active_.end()) continue;
        WebRequestPtr request = *it;
        active_.erase(it);

        long status = 0;
        curl_->easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        std::string error;
        if (request->overCap() || result == CURLE_FILESIZE_EXCEEDED) {
            error = "response larger than " + std::to_string(request->maxBytes()) + " bytes";
        } else if (result != CURLE_OK) {
            error = curl_->easy_strerror(result);
            if (const char* detail = request->transfer->errorBuffer; detail[0]) error += std::string(": ") + detail;
        } else if (status >= 400) {
            error = "HTTP " + std::to_string(status);
        }
        curl_->easy_cleanup(easy);
        request->transfer->easy = nullptr;
        if (!error.empty()) logFailure(request->url(), error);
        request->finish(std::move(error), status);
    }
}

}  // namespace sky
