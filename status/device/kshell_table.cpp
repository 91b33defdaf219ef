// The command table of the device command shell: every command and
// sub-code the shell serves, with its kind and block size, and the frame
// helpers that read it.
#include "status/device/kshell_frame.h"

#include <cstring>

namespace {

constexpr KShellKind Get = KShellKind::Get;
constexpr KShellKind Set = KShellKind::Set;

// clang-format off
constexpr KShellCommand commands[] = {
    // command, sub-code, sent as, kind, block
    {261, 0, 0, Get, 128},
    {261, 1, 1, Set, 128},
    {261, 2, 2, Get, 360},
    {261, 3, 3, Set, 360},

    {262, 0, 0, Get, 180},
    {262, 16, 16, Get, 180},
    {262, 1, 1, Set, 180},
    {262, 17, 17, Set, 180},
    {262, 255, 1, Set, 180},
    {262, 7, 7, Get, 340},
    {262, 8, 8, Get, 1},
    {262, 32, 32, Get, 128},
    {262, 33, 33, Set, 128},
    {262, 34, 34, Get, 360},
    {262, 35, 35, Set, 360},

    {263, 0, 0, Get, 1},
    {263, 14, 14, Get, 1},
    {263, 17, 17, Get, 1},
    {263, 1, 1, Set, 1},
    {263, 11, 11, Set, 1},
    {263, 12, 12, Set, 1},
    {263, 15, 15, Set, 1},
    {263, 18, 18, Set, 1},
    {263, 25, 25, Set, 1},
    {263, 26, 26, Set, 1},
    {263, 48, 48, Set, 1},
    {263, 2, 2, Get, 16},
    {263, 3, 3, Set, 16},
    {263, 4, 4, Get, 480},
    {263, 5, 5, Get, 480},
    {263, 6, 6, Set, 32},
    {263, 8, 8, Set, 32},
    {263, 7, 7, Get, 32},
    {263, 13, 13, Set, 0},  // header only; the status byte is the result
    {263, 16, 16, Get, 64},
    {263, 66, 66, Get, 28},
    {263, 69, 69, Get, 40},

    {265, 0, 0, Get, 128},  // copy settings in the first 84 bytes
    {265, 1, 1, Set, 128},
};
// clang-format on

constexpr bool blocks_fit()
{
    for (const KShellCommand& row : commands)
        if (row.block > kshell_max_block)
            return false;
    return true;
}
static_assert(blocks_fit(), "every block fits the largest frame");

constexpr uint8_t magic[4] = {0x4D, 0x3C, 0x2B, 0x1A};

}  // namespace

const KShellCommand* kshell_find_command(int command, int subCode)
{
    for (const KShellCommand& row : commands)
        if (row.command == command && row.subCode == subCode)
            return &row;
    return nullptr;
}

void kshell_build_header(const KShellCommand& row, uint8_t* frame)
{
    const int length = row.requestLength() - 8;
    KShellFrame header;
    for (int i = 0; i < 4; ++i)
        header.magic[i] = magic[i];
    header.command[0] = uint8_t(row.command & 0xFF);
    header.command[1] = uint8_t(row.command >> 8);
    header.length[0] = uint8_t(length & 0xFF);
    header.length[1] = uint8_t(length >> 8);
    header.fixed13 = 0x13;
    header.fixed01 = 0x01;
    header.code = row.sentCode;
    memcpy(frame, &header, sizeof(header));
}

bool kshell_has_magic(const uint8_t* frame)
{
    return frame[0] == magic[0] && frame[1] == magic[1] && frame[2] == magic[2]
        && frame[3] == magic[3];
}

bool kshell_is_busy(const uint8_t* reply, int got)
{
    return got == kshell_busy_size && reply[0] == 0x1C && reply[1] == 0x2D && reply[2] == 0x00
        && reply[3] != 0;
}
