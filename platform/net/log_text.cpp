/*
 * Copies the text piece by piece, each an escape or a whole character, and stops at the first
 * piece that does not fit.
 */
#include "platform/net/log_text.h"

#include <algorithm>

namespace sky {

std::string logText(std::string_view outside, size_t maxBytes) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(std::min(outside.size(), maxBytes) + 4);
    for (size_t i = 0; i < outside.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(outside[i]);
        std::string piece;
        if (c == '\n') {
            piece = "\\n";
        } else if (c < 0x20 || c == 0x7f) {
            // The two nibbles index the digits: 0x1b gives 1 and 11, so \x1B.
            piece = {'\\', 'x', hex[c >> 4], hex[c & 15]};
        } else {
            // A UTF-8 character stays whole: its lead byte and continuation bytes go together.
            size_t end = i + 1;
            if (c >= 0xc0)
                while (end < outside.size() && (static_cast<unsigned char>(outside[end]) & 0xc0) == 0x80) ++end;
            piece = outside.substr(i, end - i);
            i = end - 1;
        }
        // The mark's three bytes come on top of maxBytes: with a cap of 3, "ab" and a newline give
        // "ab…".
        if (out.size() + piece.size() > maxBytes) return out + "\xE2\x80\xA6";  // …
        out += piece;
    }
    return out;
}

}  // namespace sky
