// Force-included into every file of the browser build: what Emscripten's libc++ 14 lacks and
// the game uses. Only for that build; the native one sees none of this.
#pragma once

#ifdef __EMSCRIPTEN__
#ifdef __cplusplus

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <malloc.h>

// glibc's fast-bin knob: dlmalloc has none, and mallopt answers 0 to what it does not know.
#ifndef M_MXFAST
#define M_MXFAST 1
#endif

namespace std {

// Float to_chars and from_chars: libc++ 14 has the integer ones only. Shortest form that reads
// back the same value, or fixed with a precision; from_chars without leading blanks or '+'.
namespace web_compat {
template <class F>
inline to_chars_result shortest(char* first, char* last, F value) {
    char buf[64];
    int n = 0;
    for (int digits = 1; digits <= 17; ++digits) {
        n = snprintf(buf, sizeof buf, "%.*g", digits, double(value));
        if (F(strtod(buf, nullptr)) == value || std::isnan(value)) break;
    }
    if (n < 0 || n > last - first) return {last, errc::value_too_large};
    memcpy(first, buf, size_t(n));
    return {first + n, errc()};
}
template <class F>
inline to_chars_result formatted(char* first, char* last, F value, chars_format fmt, int precision) {
    char buf[400];
    const char* conversion = fmt == chars_format::fixed ? "%.*f" : fmt == chars_format::scientific ? "%.*e" : "%.*g";
    int n = snprintf(buf, sizeof buf, conversion, precision < 0 ? 6 : precision, double(value));
    if (n < 0 || n >= int(sizeof buf) || n > last - first) return {last, errc::value_too_large};
    memcpy(first, buf, size_t(n));
    return {first + n, errc()};
}
template <class F>
inline from_chars_result parse(const char* first, const char* last, F& value) {
    if (first == last || *first == '+' || *first == ' ' || *first == '\t' || *first == '\n') return {first, errc::invalid_argument};
    char buf[128];
    size_t len = size_t(last - first) < sizeof buf - 1 ? size_t(last - first) : sizeof buf - 1;
    memcpy(buf, first, len);
    buf[len] = 0;
    // hexadecimal is not one of from_chars' general forms
    const char* digits = buf[0] == '-' ? buf + 1 : buf;
    if (digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) len = size_t(digits - buf) + 1, buf[len] = 0;
    char* end = nullptr;
    errno = 0;
    double d = strtod(buf, &end);
    if (end == buf) return {first, errc::invalid_argument};
    const char* stop = first + (end - buf);
    if (errno == ERANGE && std::isinf(d)) return {stop, errc::result_out_of_range};
    value = F(d);
    return {stop, errc()};
}
}  // namespace web_compat

inline to_chars_result to_chars(char* f, char* l, double v) { return web_compat::shortest(f, l, v); }
inline to_chars_result to_chars(char* f, char* l, float v) { return web_compat::shortest(f, l, v); }
inline to_chars_result to_chars(char* f, char* l, double v, chars_format fmt) {
    return fmt == chars_format::general ? web_compat::shortest(f, l, v) : web_compat::formatted(f, l, v, fmt, -1);
}
inline to_chars_result to_chars(char* f, char* l, float v, chars_format fmt) {
    return fmt == chars_format::general ? web_compat::shortest(f, l, v) : web_compat::formatted(f, l, v, fmt, -1);
}
inline to_chars_result to_chars(char* f, char* l, double v, chars_format fmt, int precision) {
    return web_compat::formatted(f, l, v, fmt, precision);
}
inline to_chars_result to_chars(char* f, char* l, float v, chars_format fmt, int precision) {
    return web_compat::formatted(f, l, v, fmt, precision);
}
inline from_chars_result from_chars(const char* f, const char* l, double& v, chars_format = chars_format::general) {
    return web_compat::parse(f, l, v);
}
inline from_chars_result from_chars(const char* f, const char* l, float& v, chars_format = chars_format::general) {
    return web_compat::parse(f, l, v);
}

}  // namespace std

#endif  // __cplusplus
#endif  // __EMSCRIPTEN__
