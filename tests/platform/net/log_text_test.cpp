/*
 * Runs logText over a table of inputs, length limits and expected outputs.
 */
#include <gtest/gtest.h>

#include "platform/net/log_text.h"

namespace sky::test {
namespace {

TEST(LogText, SpellsOutControlCharactersAndCutsLongText) {
    const std::string ellipsis = "\xE2\x80\xA6";
    struct Case {
        std::string in;
        // Limits the bytes before the ellipsis, counted after escaping: "abc\n" becomes 3 + 2 = 5
        // bytes, over 4, so the escape is dropped whole. The ellipsis comes on top, so 300 letters
        // cut at 200 end as 203 bytes.
        size_t max;
        std::string out;
    } cases[] = {
        {"plain text", 200, "plain text"},
        {"a\nhouseads: forged", 200, "a\\nhouseads: forged"},
        {std::string("\r\t\0\x1f\x7f", 5), 200, "\\x0D\\x09\\x00\\x1F\\x7F"},
        {"caf\xC3\xA9 \xE2\x9C\x88", 200, "caf\xC3\xA9 \xE2\x9C\x88"},  // UTF-8 kept
        {std::string(300, 'x'), 200, std::string(200, 'x') + ellipsis},
        {std::string(200, 'x'), 200, std::string(200, 'x')},
        {"abc\n", 4, "abc" + ellipsis},                      // an escape is never cut
        {"ab\xC3\xA9", 3, "ab" + ellipsis},                  // nor a character
        {"", 200, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(logText(c.in, c.max), c.out) << c.in;
}

}  // namespace
}  // namespace sky::test
