/*
 * Switches audio sources on and percent-encodes text for links, working only on what the caller
 * passes in.
 */
#include "shell/common.h"

namespace sky::menu {

void turnOn(AudioSource& source) {
    // A source already on is left alone, so its playback does not restart.
    if (source.enabled()) return;
    source.setEnabled(true);
    if (source.playOnAwake && !source.clip.empty() && source.isActiveAndEnabled()) source.play();
}

std::string encodeQueryValue(const std::string& value) {
    static const char* kHex = "0123456789ABCDEF";
    std::string out;
    // Unsigned, so that c >> 4 stays within 0..15 for bytes above 127; a space (0x20) becomes %20.
    for (unsigned char c : value) {
        bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += char(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

}  // namespace sky::menu
