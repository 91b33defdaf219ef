// The command shell's wire format: the 11-byte frame header shared by
// requests and replies, the busy reply, and the command table that fixes
// each command's kind and block size.
#pragma once

#include <cstdint>

// Header of every request and reply; a payload of the command's block
// follows it. Multi-byte numbers are little-endian.
#pragma pack(push, 1)
struct KShellFrame {
    uint8_t magic[4];    // 4D 3C 2B 1A
    uint8_t command[2];  // request only
    uint8_t length[2];   // request bytes after this field
    uint8_t fixed13;     // 0x13
    uint8_t fixed01;     // 0x01
    uint8_t code;        // sub-code in a request, status byte in a SET reply
};
#pragma pack(pop)
static_assert(sizeof(KShellFrame) == 11, "frame header is 11 bytes");

constexpr int kshell_header_size = sizeof(KShellFrame);
constexpr int kshell_busy_size = 8;
constexpr int kshell_max_block = 480;

enum class KShellKind : uint8_t { Get, Set };

// One row of the command table.
struct KShellCommand {
    uint16_t command;
    uint16_t subCode;  // as the caller names it
    uint8_t sentCode;  // as it goes out in the frame
    KShellKind kind;
    uint16_t block;  // bytes read (GET) or written (SET)

    int requestLength() const { return kshell_header_size + (kind == KShellKind::Set ? block : 0); }
    int replyLength() const { return kshell_header_size + (kind == KShellKind::Get ? block : 0); }
};

// The row for a command and sub-code; null when the shell does not serve it.
const KShellCommand* kshell_find_command(int command, int subCode);

// Writes the header of a request for the row into frame (at least
// kshell_header_size bytes).
void kshell_build_header(const KShellCommand& row, uint8_t* frame);

// True when the buffer starts with the frame magic (length >= 4).
bool kshell_has_magic(const uint8_t* frame);

// True when a read of got bytes is the device's busy reply.
bool kshell_is_busy(const uint8_t* reply, int got);
