// The browser build's web client: the handful of libcurl calls the Web service makes, answered
// by the browser's fetch (Emscripten's), so the service's checks, caps and time limits are the
// same code as on the desktop. Replaces curl_library.cpp there; the desktop build compiles none
// of this.
#ifdef __EMSCRIPTEN__

#include <emscripten.h>
#include <emscripten/fetch.h>

#include <cstdarg>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "platform/net/curl_library.h"

// What the browser's fetch stands for: one transfer, and the set of them polled each frame.
struct FetchTransfer {
    std::string url;
    void* privateData = nullptr;
    char* errorBuffer = nullptr;
    size_t (*write)(char*, size_t, size_t, void*) = nullptr;
    void* writeData = nullptr;
    long connectMs = 0, totalMs = 0, lowSpeedBytes = 0, lowSpeedSeconds = 0;
    curl_off_t maxBytes = -1;
    emscripten_fetch_t* fetch = nullptr;
    bool finished = false, reported = false;
    CURLcode result = CURLE_OK;
    long status = 0;
    double started = 0;  // ms, emscripten_get_now
    // the low-speed window: bytes seen when it opened and when
    uint64_t windowBytes = 0, loaded = 0;
    double windowStart = 0;
    bool anyProgress = false;
    CURLMsg message{};
    struct FetchSet* multi = nullptr;
};

struct FetchSet {
    std::vector<FetchTransfer*> handles;
};

// curl's own signatures: the option after which the values come is an enum
#pragma clang diagnostic ignored "-Wvarargs"

namespace {

void setError(FetchTransfer* e, CURLcode code, const std::string& detail) {
    e->finished = true;
    e->result = code;
    if (e->errorBuffer && !detail.empty()) {
        std::strncpy(e->errorBuffer, detail.c_str(), CURL_ERROR_SIZE - 1);
        e->errorBuffer[CURL_ERROR_SIZE - 1] = 0;
    }
}

void closeFetch(FetchTransfer* e) {
    if (!e->fetch) return;
    e->fetch->userData = nullptr;
    emscripten_fetch_close(e->fetch);  // aborts one still running
    e->fetch = nullptr;
}

void onSuccess(emscripten_fetch_t* fetch) {
    auto* e = static_cast<FetchTransfer*>(fetch->userData);
    if (!e) {
        emscripten_fetch_close(fetch);
        return;
    }
    e->status = fetch->status;
    e->finished = true;
    if (e->maxBytes >= 0 && fetch->numBytes > uint64_t(e->maxBytes)) {
        setError(e, CURLE_FILESIZE_EXCEEDED, "");
    } else if (fetch->numBytes > 0 && e->write) {
        // handed over in one piece; the service counts it against its cap as curl's pieces
        char* data = const_cast<char*>(fetch->data);
        if (e->write(data, 1, size_t(fetch->numBytes), e->writeData) != size_t(fetch->numBytes))
            setError(e, CURLE_WRITE_ERROR, "");
    }
    closeFetch(e);
}

void onError(emscripten_fetch_t* fetch) {
    auto* e = static_cast<FetchTransfer*>(fetch->userData);
    if (!e) {
        emscripten_fetch_close(fetch);
        return;
    }
    e->status = fetch->status;
    if (fetch->status >= 400) {
        e->finished = true;  // an HTTP error: the service names the status
    } else if (!e->finished) {
        // status 0: the network failed, or the browser refused the answer (another origin
        // that does not allow us)
        setError(e, CURLE_COULDNT_CONNECT, "the browser could not fetch it (network, or not allowed from this page)");
    }
    closeFetch(e);
}

void onProgress(emscripten_fetch_t* fetch) {
    auto* e = static_cast<FetchTransfer*>(fetch->userData);
    if (!e) return;
    e->anyProgress = true;
    e->loaded = fetch->dataOffset + fetch->numBytes;
    // a length announced past the cap, or a body that grows past it, stops at once
    if (e->maxBytes >= 0 && (fetch->totalBytes > uint64_t(e->maxBytes) || e->loaded > uint64_t(e->maxBytes))) {
        setError(e, CURLE_FILESIZE_EXCEEDED, "");
        closeFetch(e);
    }
}

void start(FetchTransfer* e) {
    emscripten_fetch_attr_t attr;
    emscripten_fetch_attr_init(&attr);
    std::strcpy(attr.requestMethod, "GET");
    attr.attributes = EMSCRIPTEN_FETCH_LOAD_TO_MEMORY;
    attr.timeoutMSecs = (unsigned long)(e->totalMs > 0 ? e->totalMs : 0);
    attr.onsuccess = onSuccess;
    attr.onerror = onError;
    attr.onprogress = onProgress;
    attr.userData = e;
    e->started = e->windowStart = emscripten_get_now();
    e->fetch = emscripten_fetch(&attr, e->url.c_str());
    if (!e->fetch) setError(e, CURLE_FAILED_INIT, "");
}

// The time limits the browser does not keep itself: no first answer within the connect time,
// or less than the low-speed floor over its window.
void checkTimes(FetchTransfer* e) {
    if (e->finished || !e->fetch) return;
    double now = emscripten_get_now();
    if (e->totalMs > 0 && now - e->started > double(e->totalMs)) {
        setError(e, CURLE_OPERATION_TIMEDOUT, "the whole transfer took too long");
    } else if (!e->anyProgress && e->connectMs > 0 && now - e->started > double(e->connectMs)) {
        setError(e, CURLE_OPERATION_TIMEDOUT, "no answer within the connect time");
    } else if (e->lowSpeedBytes > 0 && e->lowSpeedSeconds > 0 && now - e->windowStart >= 1000.0 * double(e->lowSpeedSeconds)) {
        if (e->loaded - e->windowBytes < uint64_t(e->lowSpeedBytes * e->lowSpeedSeconds)) {
            setError(e, CURLE_OPERATION_TIMEDOUT, "slower than the low-speed limit");
        } else {
            e->windowBytes = e->loaded;
            e->windowStart = now;
        }
    }
    if (e->finished) closeFetch(e);
}

CURL* easyInit() { return new FetchTransfer; }

FetchTransfer* of(CURL* p) { return static_cast<FetchTransfer*>(p); }
FetchSet* setOf(CURLM* p) { return static_cast<FetchSet*>(p); }

void easyCleanup(CURL* handle) {
    FetchTransfer* e = of(handle);
    if (!e) return;
    closeFetch(e);
    if (e->multi) std::erase(e->multi->handles, e);
    delete e;
}

CURLcode easySetopt(CURL* handle, CURLoption option, ...) {
    FetchTransfer* e = of(handle);
    va_list args;
    va_start(args, option);
    switch (option) {
    case CURLOPT_URL: e->url = va_arg(args, const char*); break;
    case CURLOPT_PRIVATE: e->privateData = va_arg(args, void*); break;
    case CURLOPT_ERRORBUFFER:
        e->errorBuffer = va_arg(args, char*);
        if (e->errorBuffer) e->errorBuffer[0] = 0;
        break;
    case CURLOPT_WRITEFUNCTION: e->write = va_arg(args, size_t (*)(char*, size_t, size_t, void*)); break;
    case CURLOPT_WRITEDATA: e->writeData = va_arg(args, void*); break;
    case CURLOPT_CONNECTTIMEOUT_MS: e->connectMs = va_arg(args, long); break;
    case CURLOPT_TIMEOUT_MS: e->totalMs = va_arg(args, long); break;
    case CURLOPT_LOW_SPEED_LIMIT: e->lowSpeedBytes = va_arg(args, long); break;
    case CURLOPT_LOW_SPEED_TIME: e->lowSpeedSeconds = va_arg(args, long); break;
    case CURLOPT_MAXFILESIZE_LARGE: e->maxBytes = va_arg(args, curl_off_t); break;
    // schemes, redirects, TLS checks and the agent are the browser's own: always http(s),
    // verified, and redirects followed within its own limit
    default: break;
    }
    va_end(args);
    return CURLE_OK;
}

CURLcode easyGetinfo(CURL* handle, CURLINFO info, ...) {
    FetchTransfer* e = of(handle);
    va_list args;
    va_start(args, info);
    CURLcode code = CURLE_OK;
    if (info == CURLINFO_PRIVATE) *va_arg(args, char**) = static_cast<char*>(e->privateData);
    else if (info == CURLINFO_RESPONSE_CODE) *va_arg(args, long*) = e->status;
    else code = CURLE_UNKNOWN_OPTION;
    va_end(args);
    return code;
}

const char* easyStrerror(CURLcode code) {
    switch (code) {
    case CURLE_OK: return "No error";
    case CURLE_COULDNT_CONNECT: return "Couldn't connect to server";
    case CURLE_OPERATION_TIMEDOUT: return "Timeout was reached";
    case CURLE_FILESIZE_EXCEEDED: return "Maximum file size exceeded";
    case CURLE_WRITE_ERROR: return "Failed writing received data to disk/application";
    case CURLE_FAILED_INIT: return "Failed initialization";
    default: return "Unknown error";
    }
}

CURLM* multiInit() { return new FetchSet; }

CURLMcode multiCleanup(CURLM* set) {
    FetchSet* m = setOf(set);
    for (FetchTransfer* e : m->handles) e->multi = nullptr;
    delete m;
    return CURLM_OK;
}

CURLMcode multiAdd(CURLM* set, CURL* handle) {
    FetchSet* m = setOf(set);
    FetchTransfer* e = of(handle);
    if (e->multi) return CURLM_ADDED_ALREADY;
    e->multi = m;
    m->handles.push_back(e);
    start(e);
    return CURLM_OK;
}

CURLMcode multiRemove(CURLM* set, CURL* handle) {
    FetchSet* m = setOf(set);
    FetchTransfer* e = of(handle);
    std::erase(m->handles, e);
    e->multi = nullptr;
    closeFetch(e);
    return CURLM_OK;
}

CURLMcode multiPerform(CURLM* set, int* running) {
    FetchSet* m = setOf(set);
    int n = 0;
    for (FetchTransfer* e : m->handles) {
        checkTimes(e);
        if (!e->finished) ++n;
    }
    *running = n;
    return CURLM_OK;
}

CURLMsg* multiInfoRead(CURLM* set, int* queued) {
    FetchSet* m = setOf(set);
    CURLMsg* out = nullptr;
    int left = 0;
    for (FetchTransfer* e : m->handles) {
        if (!e->finished || e->reported) continue;
        if (!out) {
            e->reported = true;
            e->message.msg = CURLMSG_DONE;
            e->message.easy_handle = e;
            e->message.data.result = e->result;
            out = &e->message;
        } else {
            ++left;
        }
    }
    *queued = left;
    return out;
}

}  // namespace

namespace sky {

const CurlLibrary* loadCurlLibrary(const std::string&, std::string&) {
    static const CurlLibrary fetchClient{easyInit,    easyCleanup,   easySetopt,  easyGetinfo,  easyStrerror, multiInit,
                                         multiCleanup, multiAdd, multiRemove, multiPerform, multiInfoRead};
    return &fetchClient;
}

}  // namespace sky

#endif  // __EMSCRIPTEN__
