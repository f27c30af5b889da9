// Image bytes from outside: what decodes, and what is refused before the decoder sees it.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/net/image.h"
#include "tests/platform/net/local_server.h"

namespace sky::test {
namespace {

std::vector<uint8_t> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }

// A PNG whose first image data chunk is empty: the chunk inserted before the real one.
std::string withEmptyImageDataFirst(std::string png) {
    size_t idat = png.find("IDAT");
    png.insert(idat - 4, std::string("\0\0\0\0IDAT\x35\xaf\x06\x1e", 12));
    return png;
}

// A JPEG start with one Huffman table segment whose 16 counts are given; `claimed` is the
// segment length it states, which may run past the data.
std::string jpegWithTable(const std::vector<uint8_t>& counts, size_t claimed) {
    std::string out = "\xff\xd8\xff\xc4";
    out += char(claimed >> 8);
    out += char(claimed & 0xff);
    out += '\0';  // class 0, table 0
    for (uint8_t c : counts) out += char(c);
    return out + "\xff\xd9";
}

TEST(DecodeImage, RefusesWhatItCannotDecodeSafely) {
    std::string png = encodeImage(4, 2, 0x336699ff);
    struct Case {
        const char* name;
        std::string bytes;
        const char* error;  // nullptr: decodes
    };
    std::string hugeWidth = png;
    for (int i : {16, 17, 18, 19}) hugeWidth[size_t(i)] = char(i == 16 ? 0x7f : 0xff);
    const Case cases[] = {
        {"a plain PNG", png, nullptr},
        {"a plain JPEG", encodeImage(4, 2, 0x336699ff, true), nullptr},
        {"empty", "", "no image data"},
        {"neither PNG nor JPEG", "GIF89a\x01\x00\x01\x00", "not a PNG or JPEG image"},
        {"empty image data chunk first", withEmptyImageDataFirst(png), "PNG with an empty image data chunk"},
        {"cut in half", png.substr(0, png.size() / 2), "cannot decode image: "},
        {"width of 2^31 - 1", hugeWidth, "unreadable image header: "},
        {"a Huffman table of 257 codes", jpegWithTable({255, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 19 + 257),
         "JPEG with a Huffman table of more than 256 codes"},
        // A second table whose counts run into the end of the data: FF FF FF D9 and zeros after.
        {"a Huffman table read past the data",
         jpegWithTable({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0xff46).substr(0, 23) + std::string(7, '\0') +
             "\xff\xff\xff\xd9",
         "JPEG with a Huffman table of more than 256 codes"},
        {"a Huffman table of 256 codes", jpegWithTable({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 19),
         "unreadable image header: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        TexturePtr image = decodeImage(bytesOf(c.bytes), &error);
        if (!c.error) {
            ASSERT_TRUE(image) << error;
            EXPECT_EQ(image->width, 4);
            EXPECT_EQ(image->height, 2);
            continue;
        }
        EXPECT_FALSE(image);
        EXPECT_TRUE(error.starts_with(c.error)) << error;
    }
}

}  // namespace
}  // namespace sky::test
