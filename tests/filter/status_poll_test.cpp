// Side-channel status poll: Base64 decoding of the status field, and the
// device-id request answered by a test back end, a child process that holds
// the other end of a socket pair on the side-channel descriptor and answers
// with the CUPS library's own side-channel calls.
#include "filter/status_poll.h"
#include "tests/support/child_launcher.h"

#include <gtest/gtest.h>

#include <cups/sidechannel.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Plain RFC 4648 encoder, to build the device ids the tests feed in.
std::string base64(const std::vector<uint8_t>& in)
{
    // Standard alphabet; index n is the character for the 6-bit value n, so the one byte 'f'
    // (0x66) packs to 0x660000 and its first two indices 25 and 32 give "Zg", padded to "Zg==".
    static const char abc[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    // Only whole 3-byte groups pass through here; one or two trailing bytes fall to the padded
    // branches below.
    for (; i + 3 <= in.size(); i += 3) {
        uint32_t n = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
        out += abc[n >> 18];
        out += abc[(n >> 12) & 63];
        out += abc[(n >> 6) & 63];
        out += abc[n & 63];
    }
    // One leftover byte yields two characters and "==", two leftover bytes yield three and one
    // "=", so a 112-byte block (37 groups plus 1) encodes to 152 characters ending in "==".
    if (in.size() - i == 1) {
        uint32_t n = in[i] << 16;
        out += abc[n >> 18];
        out += abc[(n >> 12) & 63];
        out += "==";
    } else if (in.size() - i == 2) {
        uint32_t n = (in[i] << 16) | (in[i + 1] << 8);
        out += abc[n >> 18];
        out += abc[(n >> 12) & 63];
        out += abc[(n >> 6) & 63];
        out += '=';
    }
    return out;
}

// Filler bytes i*7+3, truncated to 8 bits, with the status code written over byte 9; the
// side-channel tests expect that byte back from query_printer_status.
std::vector<uint8_t> status_block(size_t size, int code)
{
    std::vector<uint8_t> b(size);
    for (size_t i = 0; i < size; ++i)
        b[i] = static_cast<uint8_t>(i * 7 + 3);
    b[9] = static_cast<uint8_t>(code);
    return b;
}

// A device id whose STS field holds a 112-byte block, so its Base64 ends in "==" and decoding
// stops before ";DES:".
std::string device_id_with_status(int code)
{
    return "MFG:Lume;CMD:KHPL;MDL:Lume Test;CLS:PRINTER;STS:" + base64(status_block(112, code))
        + ";DES:Lume Test Printer;";
}

// A negative length, as base64_decode returns on failure, gives an empty string instead of a huge
// size_t.
std::string as_string(const uint8_t* p, int n)
{
    return n < 0 ? std::string()
                 : std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
}

// Each case pairs the input and capacity with the return value and the bytes that must be stored.
// Together they show that characters outside the alphabet are skipped, a missing "=" is supplied,
// and a group that does not fit is dropped whole.
TEST(Base64Decode, Cases)
{
    struct Case {
        const char* text;
        size_t capacity;
        int result;
        std::string stored;
    } cases[] = {
        {"", 16, 0, ""},
        {"Zg==", 16, 1, "f"},
        {"Zm8=", 16, 2, "fo"},
        {"Zm9v", 16, 3, "foo"},
        {"Zm9vYg==", 16, 4, "foob"},
        {"Zm9vYmE=", 16, 5, "fooba"},
        {"Zm9vYmFy", 16, 6, "foobar"},
        {"Zm9v YmFy", 16, 6, "foobar"},
        {" Z\r\nm9\tvY:m;E=", 16, 5, "fooba"},
        {"Zm", 16, 1, "f"},  // the missing "=" are supplied
        {"Zm9", 16, 2, "fo"},
        {"Z", 16, 0, ""},
        {"=Zm9", 16, 0, ""},
        {"Z=m9", 16, 0, ""},
        {"Zm=v", 16, 0, ""},
        {"Zm9vZm=v", 16, 3, "foo"},  // a bad group ends decoding after good ones
        {"Zg==Zm9v", 16, 1, "f"},    // "=" ends decoding
        {"+/+/", 16, 3, "\xfb\xff\xbf"},
        {"Zm9v", 3, 3, "foo"},
        {"Zm9v", 2, -1, ""},         // nothing of the group is stored
        {"Zm9vYmFy", 4, -1, "foo"},  // earlier groups stay
        {"Zm8=", 2, 2, "fo"},
        {"Zm8=", 1, -1, ""},
        {"Zg==", 0, -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\" capacity " + std::to_string(c.capacity));
        uint8_t out[16];
        // 0xEE marks untouched bytes, so the check below catches any write past the stored prefix.
        std::memset(out, 0xEE, sizeof out);
        int n = base64_decode(c.text, out, c.capacity);
        EXPECT_EQ(n, c.result);
        EXPECT_EQ(as_string(out, static_cast<int>(c.stored.size())), c.stored);
        EXPECT_EQ(out[c.stored.size()], 0xEE) << "stored past the result";
    }
    uint8_t out[4];
    // A null text fails like an overflow rather than decoding as empty.
    EXPECT_EQ(base64_decode(nullptr, out, sizeof out), -1);
}

TEST(Base64Decode, EveryByteValue)
{
    std::vector<uint8_t> all(256);
    for (int i = 0; i < 256; ++i)
        all[i] = static_cast<uint8_t>(i);
    // Lengths 256, 255 and 254 leave 1, 0 and 2 bytes after the whole groups, covering both padded
    // endings and the unpadded one; capacity equals the length exactly.
    for (size_t len : {256u, 255u, 254u}) {
        std::vector<uint8_t> in(all.begin(), all.begin() + len);
        std::vector<uint8_t> out(len);
        EXPECT_EQ(base64_decode(base64(in).c_str(), out.data(), out.size()), static_cast<int>(len));
        EXPECT_EQ(out, in);
    }
}

TEST(DecodeStatusField, FullBlockStopsAtItsPadding)
{
    std::vector<uint8_t> block = status_block(112, 200);
    std::string b64 = base64(block);
    ASSERT_EQ(b64.size(), 152u);
    // The "==" must end decoding; otherwise the letters of ";MDL:ABCDEFGHIJKL;" would be read as
    // more data.
    ASSERT_EQ(b64.substr(150), "==");
    std::string id = "MFG:Lume;STS:" + b64 + ";MDL:ABCDEFGHIJKL;";
    std::vector<uint8_t> out(112, 0);
    EXPECT_EQ(decode_status_field(id.c_str(), out.data()), 0);
    EXPECT_EQ(out, block);
    // The last "==" group gives one byte, 37*3+1 = 112, which just fits the capacity.
    EXPECT_EQ(base64_decode(id.c_str() + id.find("STS:") + 4, out.data(), 112), 112);
}

// A 108-byte block has no "=": the decoder reads on into the next fields
// and stops at the 112-byte capacity.
TEST(DecodeStatusField, ShortBlockRunsIntoTheNextFields)
{
    std::vector<uint8_t> block = status_block(108, 77);
    std::string b64 = base64(block);
    // 108 = 36*3, so the encoding has no padding and nothing marks its end.
    ASSERT_EQ(b64.size(), 144u);
    std::string after = ";CLS:PRINTER;DES:x;";
    std::string id = "STS:" + b64 + after;

    std::vector<uint8_t> out(112, 0xAA);
    // decode_status_field reports success even though the underlying decode overflows, as the
    // direct call below shows.
    EXPECT_EQ(decode_status_field(id.c_str(), out.data()), 0);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 108), block);
    // "CLSP" decodes to the next three bytes; "RINT" would exceed 112.
    std::vector<uint8_t> more(3);
    // The skipped ':' between "CLS" and "PRINTER" is why the next group is "CLSP".
    ASSERT_EQ(base64_decode("CLSP", more.data(), 3), 3);
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 108, out.begin() + 111), more);
    // The overflowing "RINT" group stores none of its bytes, so the last byte keeps its fill.
    EXPECT_EQ(out[111], 0xAA);

    std::vector<uint8_t> direct(112, 0);
    EXPECT_EQ(base64_decode(id.c_str() + 4, direct.data(), 112), -1);
}

TEST(DecodeStatusField, AbsentOrEmptyInput)
{
    std::vector<uint8_t> out(112, 0x55);
    // A null or empty text, or a null output, returns 1. A text without an upper-case "STS:"
    // returns 0 and writes nothing.
    EXPECT_EQ(decode_status_field(nullptr, out.data()), 1);
    EXPECT_EQ(decode_status_field("", out.data()), 1);
    EXPECT_EQ(decode_status_field("STS:AAAA", nullptr), 1);
    EXPECT_EQ(decode_status_field("MFG:Lume;sts:QUFB;", out.data()), 0);
    EXPECT_EQ(out, std::vector<uint8_t>(112, 0x55));
    // Only the first field counts.
    EXPECT_EQ(decode_status_field("STS:QUJD==;STS:WFla", out.data()), 0);
    EXPECT_EQ(as_string(out.data(), 3), "ABC");
}

// One answer of the test back end to one device-id request.
struct Answer {
    // A silent answer reports the request but writes no reply, so the filter's read has to time
    // out.
    bool silent;
    cups_sc_status_t status;
    std::string data;
};

Answer reply(const std::string& data)
{
    return {false, CUPS_SC_STATUS_OK, data};
}
Answer silence()
{
    return {true, CUPS_SC_STATUS_NONE, ""};
}

// A child process on the far end of the side channel. It answers the
// requests in the order of its script (the last entry repeats) and reports
// each request it received on a pipe.
class SideChannelBackend : public ::testing::Test {
protected:
    // Duplicates to descriptor 10 or above and closes the original; returns -1 if the duplicate
    // fails.
    static int move_high(int fd)
    {
        int high = fcntl(fd, F_DUPFD_CLOEXEC, 10);
        close(fd);
        return high;
    }

    void start(std::vector<Answer> script)
    {
        // Keeps any existing side-channel descriptor so TearDown can put it back; -1 when none is
        // open.
        saved_fd_ = fcntl(CUPS_SC_FD, F_DUPFD_CLOEXEC, 10);
        int pair[2];
        ASSERT_EQ(socketpair(AF_LOCAL, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        int report[2];
        ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
        // Every descriptor away from the side-channel one before it is set.
        const int ours = move_high(pair[0]);
        const int theirs = move_high(pair[1]);
        report[0] = move_high(report[0]);
        report[1] = move_high(report[1]);

        pid_ = lume_test::fork_tied_child();
        ASSERT_GE(pid_, 0);
        if (pid_ == 0) {
            close(report[0]);
            // The child must drop its inherited copy of the parent's end, or closing that end in
            // TearDown would not give it end of file.
            close(ours);
            // cupsSideChannelRead and cupsSideChannelWrite use the fixed CUPS_SC_FD, so the
            // child's end has to sit there.
            if (dup2(theirs, CUPS_SC_FD) < 0)
                _exit(2);
            close(theirs);
            serve(script, report[1]);
            _exit(0);
        }
        close(theirs);
        close(report[1]);
        report_fd_ = report[0];
        // From here the filter code under test talks to the child through CUPS_SC_FD.
        ASSERT_EQ(dup2(ours, CUPS_SC_FD), CUPS_SC_FD);
        close(ours);
    }

    static void serve(const std::vector<Answer>& script, int report)
    {
        // k counts requests; the script index is clamped, so the last answer repeats.
        for (size_t k = 0;; ++k) {
            cups_sc_command_t command = CUPS_SC_CMD_NONE;
            cups_sc_status_t status = CUPS_SC_STATUS_NONE;
            char buf[4096];
            int len = sizeof buf;
            // A read error, a timeout or end of file after TearDown closes the parent's end makes
            // the child return and exit 0.
            if (cupsSideChannelRead(&command, &status, buf, &len, 30.0) != 0
                || command == CUPS_SC_CMD_NONE)
                return;
            const Answer& a = script[std::min(k, script.size() - 1)];
            // Only a device-id request with no payload is tagged 'D'; anything else shows up as
            // '?' in requests().
            char tag = command == CUPS_SC_CMD_GET_DEVICE_ID && len == 0 ? 'D' : '?';
            if (write(report, &tag, 1) != 1)
                return;
            if (a.silent)
                continue;
            cupsSideChannelWrite(command, a.status, a.data.data(), static_cast<int>(a.data.size()),
                                 5.0);
        }
    }

    // The requests the back end has seen so far ("D" per device-id request).
    std::string requests()
    {
        std::string seen;
        // Non-blocking drain: the loop ends when the pipe is momentarily empty, then the blocking
        // flags are put back.
        int flags = fcntl(report_fd_, F_GETFL);
        fcntl(report_fd_, F_SETFL, flags | O_NONBLOCK);
        char c;
        while (read(report_fd_, &c, 1) == 1)
            seen += c;
        fcntl(report_fd_, F_SETFL, flags);
        return seen;
    }

    void TearDown() override
    {
        if (pid_ > 0) {
            // Closing the parent's end lets serve return, so waitpid does not block and the
            // child's exit status can be checked.
            close(CUPS_SC_FD);
            int status = 0;
            waitpid(pid_, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        if (report_fd_ >= 0)
            close(report_fd_);
        if (saved_fd_ >= 0) {
            dup2(saved_fd_, CUPS_SC_FD);
            close(saved_fd_);
        }
        // Puts back the interval that ThreadEndsWhenTheStatusRises lowers.
        status_poll_interval_ms = 3000;
    }

    pid_t pid_ = -1;
    int report_fd_ = -1;
    int saved_fd_ = -1;
};

TEST_F(SideChannelBackend, StatusCodeFromTheDeviceId)
{
    std::string b108 = base64(status_block(108, 201));
    std::string id190 = device_id_with_status(190);
    // "DES:" and ";" take 5 characters, so fill plus id190 is exactly 2048 bytes; the "2049 bytes"
    // case adds one 'x' and must give 0.
    std::string fill = "DES:" + std::string(2048 - id190.size() - 5, 'x') + ";";
    struct Case {
        const char* what;
        Answer answer;
        int code;
    } cases[] = {
        {"185", reply(device_id_with_status(185)), 185},
        {"186", reply(device_id_with_status(186)), 186},
        {"0", reply(device_id_with_status(0)), 0},
        {"255", reply(device_id_with_status(255)), 255},
        {"no status field", reply("MFG:Lume;MDL:Lume Test;"), 0},
        {"lower-case field", reply("MFG:Lume;sts:" + base64(status_block(112, 200)) + ";"), 0},
        {"nothing received", reply(""), 0},
        {"empty text", reply(std::string(1, '\0') + device_id_with_status(250)), 0},
        {"not implemented", {false, CUPS_SC_STATUS_NOT_IMPLEMENTED, device_id_with_status(200)}, 0},
        {"I/O error", {false, CUPS_SC_STATUS_IO_ERROR, ""}, 0},
        {"108-byte block", reply("STS:" + b108 + ";CLS:PRINTER;DES:x;"), 201},
        {"2048 bytes", reply(fill + id190), 190},
        {"2049 bytes", reply("x" + fill + id190), 0},
    };
    // The script follows the case order one to one, since each query_printer_status call sends
    // exactly one request.
    ASSERT_EQ((fill + id190).size(), 2048u);
    std::vector<Answer> script;
    for (const Case& c : cases)
        script.push_back(c.answer);
    start(script);
    for (const Case& c : cases)
        EXPECT_EQ(query_printer_status(), c.code) << c.what;
    EXPECT_EQ(requests(), std::string(std::size(cases), 'D'));
}

TEST_F(SideChannelBackend, ThresholdTest)
{
    // 185 is not above the threshold but 186 is, so the comparison is strict.
    start({reply(device_id_with_status(185)), reply(device_id_with_status(186))});
    EXPECT_FALSE(status_above_threshold());
    EXPECT_TRUE(status_above_threshold());
    EXPECT_EQ(requests(), "DD");
}

TEST_F(SideChannelBackend, SilentBackendCountsAsCodeZero)
{
    start({silence()});
    EXPECT_EQ(query_printer_status(), 0);
    EXPECT_EQ(requests(), "D");
}

TEST(SideChannelAbsent, NoDescriptorCountsAsCodeZero)
{
    // With the side-channel descriptor closed, the query must fail as code 0 without blocking; the
    // old descriptor is restored afterwards.
    int saved = fcntl(CUPS_SC_FD, F_DUPFD_CLOEXEC, 10);
    close(CUPS_SC_FD);
    EXPECT_EQ(query_printer_status(), 0);
    EXPECT_FALSE(status_above_threshold());
    if (saved >= 0) {
        dup2(saved, CUPS_SC_FD);
        close(saved);
    }
}

// The thread body asks at once, waits between tests (a silent answer among
// them), and ends its thread once the code is above 185.
TEST_F(SideChannelBackend, ThreadEndsWhenTheStatusRises)
{
    // Shortens the wait between polls so the four requests finish quickly.
    status_poll_interval_ms = 20;
    start({reply(device_id_with_status(100)), silence(), reply(device_id_with_status(185)),
           reply(device_id_with_status(186)), reply(device_id_with_status(100))});
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, nullptr, wait_status_above_threshold_thread, nullptr), 0);
    // Preset to non-null so the check shows the thread itself returned null.
    void* result = reinterpret_cast<void*>(1);
    ASSERT_EQ(pthread_join(thread, &result), 0);
    EXPECT_EQ(result, nullptr);
    // Answers 100, silence, 185 and 186 take four requests; the thread stops at 186, so the fifth
    // entry is never asked for.
    EXPECT_EQ(requests(), "DDDD");
}

}  // namespace
