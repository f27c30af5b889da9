// libcurl, opened on the first http or https request instead of at exec: a run that makes none
// (a flight) never maps it, nor the dozen libraries it brings. curl.h is used for its types and
// constants only; every call goes through these pointers.
#pragma once

#include <curl/curl.h>

#include <string>

namespace sky {

struct CurlLibrary {
    CURL* (*easy_init)();
    void (*easy_cleanup)(CURL*);
    CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
    CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
    const char* (*easy_strerror)(CURLcode);
    CURLM* (*multi_init)();
    CURLMcode (*multi_cleanup)(CURLM*);
    CURLMcode (*multi_add_handle)(CURLM*, CURL*);
    CURLMcode (*multi_remove_handle)(CURLM*, CURL*);
    CURLMcode (*multi_perform)(CURLM*, int*);
    CURLMsg* (*multi_info_read)(CURLM*, int*);
};

// The library by its file name ("libcurl.so.4"), opened and initialised once per process and
// kept open; nullptr with why set when it cannot be opened or lacks a function.
const CurlLibrary* loadCurlLibrary(const std::string& file, std::string& why);

}  // namespace sky
