// The device id over the CUPS side channel: a forked peer plays the back
// end on the other end of a socket pair at the side-channel descriptor.
#include "status/cups/cupsquery.h"
#include "tests/support/child_launcher.h"

#include <cups/sidechannel.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int side_channel_fd = 4;

struct Reply {
    cups_sc_status_t status;
    std::string data;
};

// Answers one side-channel request with `reply` from a child process and
// runs cups_get_device_id against it.
int ask_device_id(const Reply& reply, char* buffer, int size, int* childStatus)
{
    int made[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, made) != 0)
        return -100;
    // Keep both ends and the saved descriptor clear of the side-channel
    // number, which may be free and handed out by socketpair itself.
    int pair[2] = {fcntl(made[0], F_DUPFD, 10), fcntl(made[1], F_DUPFD, 10)};
    close(made[0]);
    close(made[1]);
    int saved = fcntl(side_channel_fd, F_DUPFD, 10);

    pid_t child = lume_test::fork_tied_child();
    if (child == 0) {
        dup2(pair[1], side_channel_fd);
        cups_sc_command_t command;
        cups_sc_status_t status;
        char data[2048];
        int length = sizeof(data);
        if (cupsSideChannelRead(&command, &status, data, &length, 5.0) != 0
            || command != CUPS_SC_CMD_GET_DEVICE_ID)
            _exit(2);
        if (cupsSideChannelWrite(command, reply.status, reply.data.data(), int(reply.data.size()),
                                 5.0)
            != 0)
            _exit(3);
        _exit(0);
    }
    dup2(pair[0], side_channel_fd);
    close(pair[0]);
    close(pair[1]);

    int rc = cups_get_device_id(buffer, size);

    waitpid(child, childStatus, 0);
    if (saved >= 0) {
        dup2(saved, side_channel_fd);
        close(saved);
    } else {
        close(side_channel_fd);
    }
    return rc;
}

TEST(SideChannelDeviceId, ReplyMustFitTheCallersBuffer)
{
    const std::string id = "MFG:Marlix;MDL:LP2200;CMD:KHPL;";
    struct Case {
        const char* what;
        Reply reply;
        int size;
        int rc;
    };
    const Case cases[] = {
        {"short id", {CUPS_SC_STATUS_OK, id}, 256, 0},
        {"full 1024-byte reply", {CUPS_SC_STATUS_OK, std::string(1024, 'D')}, 2048, 0},
        {"reply of exactly size bytes", {CUPS_SC_STATUS_OK, std::string(64, 'D')}, 64, -1},
        {"one byte less than size", {CUPS_SC_STATUS_OK, std::string(63, 'D')}, 64, 0},
        {"empty reply", {CUPS_SC_STATUS_OK, ""}, 256, -1},
        {"back end without device id", {CUPS_SC_STATUS_NOT_IMPLEMENTED, id}, 256, -1},
        {"reply larger than 1024 bytes", {CUPS_SC_STATUS_OK, std::string(1025, 'D')}, 2048, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        char buffer[2048];
        memset(buffer, 'x', sizeof(buffer));
        int childStatus = -1;
        const int rc = ask_device_id(c.reply, buffer, c.size, &childStatus);
        EXPECT_EQ(rc, c.rc);
        EXPECT_TRUE(WIFEXITED(childStatus) && WEXITSTATUS(childStatus) == 0) << childStatus;
        if (rc == 0) {
            EXPECT_EQ(std::string(buffer), c.reply.data);
        }
    }
}

}  // namespace
