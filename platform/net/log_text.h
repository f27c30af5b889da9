// Text from outside (catalogues, links, server answers) made safe for one log line: control
// characters are spelled out, so a newline cannot forge a line, and long text is cut.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sky {

inline constexpr size_t kLogTextMaxBytes = 200;

// "\n" becomes \n, other bytes below 0x20 and 0x7f become \xNN; past maxBytes the text is cut
// (never inside an escape or a UTF-8 character) and ends in "…".
std::string logText(std::string_view outside, size_t maxBytes = kLogTextMaxBytes);

}  // namespace sky
