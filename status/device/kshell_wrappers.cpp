// The named requests of the command shell: each one command of the table
// with the number of bytes the caller's block holds.
#include "status/device/kshell.h"

#include "status/log/tqlog.h"

// copy_set and copy_get send the whole CopySettings_struct. The table allows 128 bytes for command
// 265, so a larger struct would get -1 before any exchange.
int KShell::copy_set(CopySettings_struct* settings)
{
    tqlog("kshell cmd: copy set");
    tqlog("\n");
    const int rc = kshell_cmd(265, 1, settings, sizeof(CopySettings_struct));
    // For copy_set the logged result is the device's status byte; for copy_get it is 0 on success.
    tqlog("KShell:%d", rc);
    tqlog("\n");
    return rc;
}

int KShell::copy_get(CopySettings_struct* settings)
{
    tqlog("kshell cmd: copy get");
    tqlog("\n");
    const int rc = kshell_cmd(265, 0, settings, sizeof(CopySettings_struct));
    tqlog("KShell:%d", rc);
    tqlog("\n");
    return rc;
}

// clang-format off
int KShell::set_262_1(void* data) { return kshell_cmd(262, 1, data, 180); }
// Each wrapper passes the length its caller's block holds, which may be less than the table's
// block. For example, get_262_16 asks for 104 of 180 bytes, and set_262_17 sends 104 bytes
// followed by 76 zeros.
int KShell::get_262_0(void* data) { return kshell_cmd(262, 0, data, 180); }
int KShell::get_262_7(void* data) { return kshell_cmd(262, 7, data, 340); }
int KShell::get_262_8(void* data) { return kshell_cmd(262, 8, data, 1); }
int KShell::set_262_17(void* data) { return kshell_cmd(262, 17, data, 104); }
int KShell::get_262_16(void* data) { return kshell_cmd(262, 16, data, 104); }
int KShell::set_263_6(void* data) { return kshell_cmd(263, 6, data, 32); }
int KShell::get_263_7(void* data) { return kshell_cmd(263, 7, data, 32); }
int KShell::set_263_8(void* data) { return kshell_cmd(263, 8, data, 32); }
int KShell::set_263_18(void* data) { return kshell_cmd(263, 18, data, 1); }
int KShell::get_263_17(void* data) { return kshell_cmd(263, 17, data, 1); }
int KShell::set_263_1(void* data) { return kshell_cmd(263, 1, data, 1); }
int KShell::get_263_0(void* data) { return kshell_cmd(263, 0, data, 1); }
int KShell::set_263_15(void* data) { return kshell_cmd(263, 15, data, 1); }
int KShell::get_263_14(void* data) { return kshell_cmd(263, 14, data, 1); }
// 261/1 and 261/0 move 19 of 128 bytes; the same holds for 262/33 and 262/32.
int KShell::set_261_1(void* data) { return kshell_cmd(261, 1, data, 19); }
int KShell::get_261_0(void* data) { return kshell_cmd(261, 0, data, 19); }
int KShell::set_262_33(void* data) { return kshell_cmd(262, 33, data, 19); }
int KShell::get_262_32(void* data) { return kshell_cmd(262, 32, data, 19); }
int KShell::set_262_35(void* data) { return kshell_cmd(262, 35, data, 360); }
int KShell::get_262_34(void* data) { return kshell_cmd(262, 34, data, 360); }
int KShell::set_261_3(void* data) { return kshell_cmd(261, 3, data, 360); }
int KShell::get_261_2(void* data) { return kshell_cmd(261, 2, data, 360); }
// 263/3 and 263/2 use 6 of the 16-byte block.
int KShell::set_263_3(void* data) { return kshell_cmd(263, 3, data, 6); }
int KShell::get_263_2(void* data) { return kshell_cmd(263, 2, data, 6); }
// A SET with no caller data sends a single zero byte, the whole of its one-byte block.
int KShell::set_263_11() { char zero = 0; return kshell_cmd(263, 11, &zero, 1); }
int KShell::set_263_25() { char zero = 0; return kshell_cmd(263, 25, &zero, 1); }
int KShell::set_263_26() { char zero = 0; return kshell_cmd(263, 26, &zero, 1); }
int KShell::get_263_16(void* data) { return kshell_cmd(263, 16, data, 40); }
// Reads 448 of the 480-byte block; the last 32 bytes are not copied out.
int KShell::get_263_4(void* data) { return kshell_cmd(263, 4, data, 448); }
// Sends 1 rather than 0 as its one byte.
int KShell::set_263_48() { char one = 1; return kshell_cmd(263, 48, &one, 1); }
int KShell::get_263_66(void* data) { return kshell_cmd(263, 66, data, 28); }
int KShell::set_263_12(void* data) { return kshell_cmd(263, 12, data, 1); }
// A header-only request with no payload; the result is the status byte of the reply.
int KShell::exec_263_13() { return kshell_cmd(263, 13, nullptr, 0); }
int KShell::get_263_69(void* data) { return kshell_cmd(263, 69, data, 40); }
// clang-format on
