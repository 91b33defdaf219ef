// The shared Base64 group decoder: the bytes and group sizes it hands on,
// where it stops, and the alphabet values.
#include "codec/base64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Decoded {
    std::string bytes;
    std::vector<int> groups;
};

// Takes at most `limit` groups, then asks the decoder to stop.
Decoded decode(const char* text, size_t limit = 100)
{
    Decoded d;
    base64::decode_groups(text, [&](const uint8_t* bytes, int count) {
        d.bytes.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(count));
        d.groups.push_back(count);
        return d.groups.size() < limit;
    });
    return d;
}

TEST(Base64Groups, BytesAndGroupSizes)
{
    struct Case {
        const char* text;
        size_t limit;
        std::string bytes;
        std::vector<int> groups;
    } cases[] = {
        {"", 100, "", {}},
        {"Zm9vYmFy", 100, "foobar", {3, 3}},
        {"Zm9vYg", 100, "foob", {3, 1}},         // pads supplied after the text
        {"Zm9vYmE=Zm9v", 100, "fooba", {3, 2}},  // a short group ends decoding
        {"Zm\n9v;Y(m)F y", 100, "foobar", {3, 3}},
        {"Zm9vZ===Zm9v", 100, "foo", {3}},  // malformed group not handed on
        {"Zm9v=Zm9", 100, "foo", {3}},
        {"Zm9vYmFy", 1, "foo", {3}},  // the taker stops it
        {"+/+/AAAA", 100, std::string("\xfb\xff\xbf\0\0\0", 6), {3, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Decoded d = decode(c.text, c.limit);
        EXPECT_EQ(d.bytes, c.bytes);
        EXPECT_EQ(d.groups, c.groups);
    }
    EXPECT_TRUE(decode(nullptr).groups.empty());
}

TEST(Base64Groups, AlphabetPadAndSkippedValues)
{
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int c = 0; c < 256; ++c) {
        const size_t at = alphabet.find(static_cast<char>(c));
        const int expected = c != 0 && at != std::string::npos
            ? static_cast<int>(at)
            : (c == '=' ? base64::pad : base64::skip);
        EXPECT_EQ(base64::value(static_cast<unsigned char>(c)), expected) << c;
    }
}

}  // namespace
