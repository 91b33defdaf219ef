// Frames of the device command shell as a device sees them, built from
// their fields, for the shell's tests over the network and over USB.
#pragma once

#include <string>

namespace kshell_test {

inline std::string le16(int v)
{
    return std::string {char(v & 0xFF), char((v >> 8) & 0xFF)};
}

// A request: magic, command, length, 13 01, sub-code, payload.
inline std::string frame(int command, int code, const std::string& payload)
{
    return std::string("\x4D\x3C\x2B\x1A", 4) + le16(command) + le16(3 + int(payload.size()))
        + "\x13\x01" + char(code) + payload;
}

// A reply: the magic, any command and length, a status byte, a payload.
inline std::string reply(int status, const std::string& payload = {})
{
    return std::string("\x4D\x3C\x2B\x1A\x00\x00\x00\x00\x13\x01", 10) + char(status) + payload;
}

// The device's busy reply; a last byte of 0 makes it an ordinary short read.
inline std::string busy(int flag = 1)
{
    return std::string("\x1C\x2D\x00", 3) + char(flag) + std::string("\xAA\xBB\xCC\xDD", 4);
}

inline std::string pattern(size_t n, int seed = 0)
{
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s += char((i * 7 + size_t(seed) + 1) & 0xFF);
    return s;
}

inline std::string zeros(size_t n)
{
    return std::string(n, '\0');
}

}  // namespace kshell_test
