/*
 * Resolves libcurl's functions by name at run time and remembers the outcome for each file name.
 * loadCurlLibrary looks the name up under a lock and calls open on a miss; open fills a Loaded
 * through find, symbol by symbol, then runs curl's global initialisation. A failure is cached like
 * a success, so asking again for the same name returns the stored reason without another attempt.
 */
#include "platform/net/curl_library.h"

#include <dlfcn.h>

#include <map>
#include <mutex>

namespace sky {

namespace {

struct Loaded {
    CurlLibrary functions{};
    bool ok = false;
    std::string why;
};

template <typename F>
bool find(void* handle, const char* name, F& into, std::string& why) {
    void* address = dlsym(handle, name);
    if (!address) {
        why = std::string("no ") + name;
        return false;
    }
    into = reinterpret_cast<F>(address);
    return true;
}

Loaded open(const std::string& file) {
    Loaded out;
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* error = dlerror();
        out.why = error ? error : "cannot open it";
        return out;
    }
    CurlLibrary& f = out.functions;
    CURLcode (*globalInit)(long) = nullptr;
    // The chain stops at the first missing symbol, so why names that one and the pointers after it
    // stay null.
    bool all = find(handle, "curl_global_init", globalInit, out.why) && find(handle, "curl_easy_init", f.easy_init, out.why) &&
               find(handle, "curl_easy_cleanup", f.easy_cleanup, out.why) &&
               find(handle, "curl_easy_setopt", f.easy_setopt, out.why) &&
               find(handle, "curl_easy_getinfo", f.easy_getinfo, out.why) &&
               find(handle, "curl_easy_strerror", f.easy_strerror, out.why) &&
               find(handle, "curl_multi_init", f.multi_init, out.why) &&
               find(handle, "curl_multi_cleanup", f.multi_cleanup, out.why) &&
               find(handle, "curl_multi_add_handle", f.multi_add_handle, out.why) &&
               find(handle, "curl_multi_remove_handle", f.multi_remove_handle, out.why) &&
               find(handle, "curl_multi_perform", f.multi_perform, out.why) &&
               find(handle, "curl_multi_info_read", f.multi_info_read, out.why);
    if (!all) {
        // Pointers already filled in dangle after this, but ok is still false, so they are not
        // handed out.
        dlclose(handle);
        return out;
    }
    if (CURLcode code = globalInit(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
        out.why = "curl_global_init failed (" + std::to_string(int(code)) + ")";
        return out;  // kept open: a half-initialised library is not unloaded under its own threads
    }
    out.ok = true;
    return out;  // never closed: curl keeps process-wide state (TLS, DNS) for its lifetime
}

}  // namespace

const CurlLibrary* loadCurlLibrary(const std::string& file, std::string& why) {
    static std::mutex lock;
    static std::map<std::string, Loaded> loaded;
    // Held across open as well, so two threads asking at once cannot both run the global
    // initialisation.
    std::lock_guard<std::mutex> guard(lock);
    auto it = loaded.find(file);
    if (it == loaded.end()) it = loaded.emplace(file, open(file)).first;
    if (!it->second.ok) {
        why = it->second.why;
        return nullptr;
    }
    // Map entries do not move on insertion and none is erased, so this pointer outlives the lock.
    return &it->second.functions;
}

}  // namespace sky
