// Status block decoding, its parsed form, the supported-printer test and the
// status queries over a scripted device object.
#include "status/lumetray/lumetray.h"
#include "status/decode/status_decoder.h"
#include "status/query/supported_models.h"
#include "status/records/status_codes.h"
#include "tests/support/log_capture.h"

#include <QByteArray>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using lume_test::LogMark;

namespace {

// Byte i is (i * 37 + 11) mod 256, so the block starts 11, 48, 85. Because 37 is odd, no two bytes
// in a block shorter than 256 are equal. A shifted, dropped or repeated byte therefore changes the
// record in a way the comparisons catch.
std::vector<uint8_t> distinct_block()
{
    // Sized to the raw record so that parsed_of can copy a whole block into a PRINTER_STATUS.
    std::vector<uint8_t> block(sizeof(PRINTER_STATUS));
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<uint8_t>(i * 37 + 11);
    return block;
}

// Standard base64 with '=' padding. It builds the STS field text the decoder must read back.
std::string b64(const std::vector<uint8_t>& bytes)
{
    QByteArray raw(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
    return raw.toBase64().toStdString();
}

// Gives the expected bytes of hand-written base64 groups. Cases only pass it well-formed text.
std::vector<uint8_t> unb64(const char* text)
{
    QByteArray raw = QByteArray::fromBase64(text);
    return std::vector<uint8_t>(raw.begin(), raw.end());
}

// Returns the first n bytes. n must not exceed the vector's size.
std::vector<uint8_t> head(const std::vector<uint8_t>& v, size_t n)
{
    return std::vector<uint8_t>(v.begin(), v.begin() + long(n));
}

// a is taken by value, so the caller's vector is left unchanged.
std::vector<uint8_t> concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Decodes into a record prefilled with 0xA5 and returns the bytes that
// differ from the fill, up to the last written one.
struct Decoded {
    // The result of DecodeStatusFromDeviceID: 0 when an STS field was found, -1 otherwise.
    int rc;
    // Holds the whole record, fill bytes included. This lets over_fill comparisons catch writes
    // past the decoded length as well as missing ones.
    std::vector<uint8_t> record;
};

// Copies the text into a writable buffer with a terminator, because the decoder takes a char
// pointer. The 0xA5 prefill marks every byte the decoder did not write.
Decoded decode(const std::string& deviceId)
{
    std::vector<char> text(deviceId.begin(), deviceId.end());
    text.push_back('\0');
    PRINTER_STATUS st;
    memset(&st, 0xA5, sizeof(st));
    Decoded d;
    d.rc = DecodeStatusFromDeviceID(text.data(), &st);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&st);
    d.record.assign(p, p + sizeof(st));
    return d;
}

// The record expected when `written` bytes were decoded over the 0xA5 fill.
std::vector<uint8_t> over_fill(const std::vector<uint8_t>& written)
{
    // Puts the written bytes at the front and 0xA5 everywhere else. An empty vector means nothing
    // may be written at all. written must not be longer than the record.
    std::vector<uint8_t> r(sizeof(PRINTER_STATUS), 0xA5);
    std::copy(written.begin(), written.end(), r.begin());
    return r;
}

}  // namespace

TEST(DecodeStatus, RoundTripsThroughDeviceIds)
{
    const auto block = distinct_block();
    const std::string full = b64(block);
    // At 144 characters, the block has no room for trailing text to be decoded into it.
    ASSERT_EQ(full.size(), 144u);
    const auto eight = head(block, 8);  // 12 characters, one pad
    const auto seven = head(block, 7);  // 12 characters, two pads
    const auto six = head(block, 6);    // 8 characters, no pad

    struct Case {
        const char* what;
        std::string deviceId;
        int rc;
        std::vector<uint8_t> written;
    };
    // Worked case for "text after the block": the 8 characters of six decode to 6 bytes. The
    // decoder then skips ';' and ':' and meets M D L L P 2 2 0 0. The first eight decode to the
    // bytes of "MDLLP220", and the lone trailing '0' is a short group and is dropped. A pad
    // anywhere in a group of four ends decoding without writing that group. Key matching is
    // case-sensitive, so "sts:" is not found.
    const Case cases[] = {
        {"STS first", "STS:" + full + ";MFG:Marlix;MDL:LP2200;", 0, block},
        {"STS in the middle", "MFG:Marlix;STS:" + full + ";MDL:LP2200;", 0, block},
        {"STS last, no separator", "MFG:Marlix;CMD:KHPL;STS:" + full, 0, block},
        {"extra characters after a full block", "STS:" + full + "QUJD", 0, block},
        {"first STS wins", "STS:" + b64(six) + "====;STS:" + full, 0, six},
        {"one pad ends decoding", "STS:" + b64(eight) + ";MDL:LP2200;", 0, eight},
        {"two pads end decoding", "STS:" + b64(seven) + "QUJD", 0, seven},
        // The field is not cut at ';': alphabet characters of the following
        // fields go on decoding until a short group.
        {"text after the block is decoded", "STS:" + b64(six) + ";MDL:LP2200;", 0,
         concat(six, unb64("MDLLP220"))},
        {"other characters are skipped", "STS:QU JD\tRA-==", 0, unb64("QUJDRA==")},
        {"pad in the first place", "STS:QUJD=UJD", 0, unb64("QUJD")},
        {"pad in the second place", "STS:QUJDQ=JD", 0, unb64("QUJD")},
        {"one character and three pads", "STS:QUJDQ===", 0, unb64("QUJD")},
        {"four pads", "STS:====QUJD", 0, {}},
        {"alphabet after a pad", "STS:QUJDQU=D", 0, unb64("QUJD")},
        {"empty field", "MFG:Marlix;STS:", 0, {}},
        {"missing STS", "MFG:Marlix;MDL:LP2200;", -1, {}},
        {"lower-case sts", "sts:" + full, -1, {}},
        {"empty device id", "", -1, {}},
    };
    // The whole record is compared, so a case fails if the decoder writes more or fewer bytes than
    // expected.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Decoded d = decode(c.deviceId);
        EXPECT_EQ(d.rc, c.rc);
        EXPECT_EQ(d.record, over_fill(c.written));
    }
}

TEST(DecodeStatus, MissingFieldIsLogged)
{
    // LogMark collects only what is logged after it is built, so since() holds this call's output
    // alone.
    LogMark mark;
    EXPECT_EQ(decode("MFG:Marlix;").rc, -1);
    EXPECT_EQ(mark.since(), "STS: not found\n");
}

TEST(DecodeStatus, NullArgumentsFail)
{
    // A valid field, so -1 can only come from the null argument.
    char text[] = "STS:QUJD";
    PRINTER_STATUS st;
    EXPECT_EQ(DecodeStatusFromDeviceID(nullptr, &st), -1);
    EXPECT_EQ(DecodeStatusFromDeviceID(text, nullptr), -1);
}

TEST(ParseStatus, MapsEveryFieldFromItsByte)
{
    // Every source byte gets a distinct value from 10 to 26, so a field read from the wrong byte
    // shows as a wrong number. The 0x5A prefill of p exposes any checked field left unset.
    PRINTER_STATUS raw;
    memset(&raw, 0, sizeof(raw));
    raw.TonelStatusLevelK = 10;
    raw.TonelStatusLevelC = 11;
    raw.TonelStatusLevelM = 12;
    raw.TonelStatusLevelY = 13;
    raw.DrumStatusLifeRemain = 14;
    raw.CoverStatusFlags = 15;
    raw.PaperTrayStatus = 16;
    raw.PaperSize = 17;
    raw.OutputTrayLevel = 18;
    raw.PrinterStatus = 19;
    raw.ErrorCodeGroup = 20;
    raw.ErrorCodeID = 21;
    raw.PaperType = 22;
    raw.NonVeskTonerMode = 23;
    raw.AioStatus = 24;
    raw.bPhyPrinterStatus = 25;
    raw.LowTonerAlert = 26;

    PrinterStatus_struct p;
    memset(&p, 0x5A, sizeof(p));
    EXPECT_EQ(parsePrinterStatus(&raw, &p), 0);
    EXPECT_EQ(p.PrinterStatus, 19);
    // The tray byte is 16 here, and 16 parses to 0. Among the tested values only 254 and 255 give
    // nonzero results; see LevelAndTrayBoundaries.
    EXPECT_EQ(p.trayPaperTrayStatus, 0);
    EXPECT_EQ(p.TonelStatusLevelC, 11);
    EXPECT_EQ(p.TonelStatusLevelM, 12);
    EXPECT_EQ(p.TonelStatusLevelY, 13);
    EXPECT_EQ(p.TonelStatusLevelK, 10);
    EXPECT_EQ(p.ErrorCodeGroup, 20);
    EXPECT_EQ(p.ErrorCodeID, 21);
    EXPECT_EQ(p.PaperSize, 17);
    EXPECT_EQ(p.PaperType, 22);
    EXPECT_EQ(p.NonVeskTonerMode, 23);
    EXPECT_EQ(p.LowTonerAlert, 26);
    // The job field is read from bPhyPrinterStatus, not from PrinterStatus.
    EXPECT_EQ(p.job, 25);
    EXPECT_EQ(p.drum, 14);
}

TEST(ParseStatus, NotReadRecord)
{
    PRINTER_STATUS raw;
    memset(&raw, 0xFF, sizeof(raw));
    PrinterStatus_struct p;
    parsePrinterStatus(&raw, &p);
    // An all-0xFF raw record parses this way: levels and drum become -1, the tray becomes 1, and
    // the plain bytes stay 255. The list follows the struct's declaration order, since aggregate
    // initialization fills fields in that order.
    const PrinterStatus_struct expected
        = {255, 1, -1, -1, -1, -1, 255, 255, 255, 255, 255, 255, 255, -1};
    EXPECT_EQ(memcmp(&p, &expected, sizeof(p)), 0);
}

TEST(ParseStatus, LevelAndTrayBoundaries)
{
    struct Case {
        uint8_t level;
        int32_t parsed;
    };
    // Level bytes 0 to 127 are kept, and 128 and above become -1. For example, 200 parses to -1
    // while the status byte set to 200 stays 200.
    for (const Case c : {Case {0, 0}, Case {127, 127}, Case {128, -1}, Case {200, -1}}) {
        PRINTER_STATUS raw;
        memset(&raw, c.level, sizeof(raw));
        PrinterStatus_struct p;
        parsePrinterStatus(&raw, &p);
        SCOPED_TRACE(int(c.level));
        for (int32_t v : {p.TonelStatusLevelK, p.TonelStatusLevelC, p.TonelStatusLevelM,
                          p.TonelStatusLevelY, p.drum})
            EXPECT_EQ(v, c.parsed);
        EXPECT_EQ(p.PrinterStatus, c.level);  // status byte is not a level
    }
    // Tray mapping: 254 gives 2, 255 gives 1, and other tested values give 0.
    for (const Case c : {Case {254, 2}, Case {255, 1}, Case {253, 0}, Case {0, 0}}) {
        PRINTER_STATUS raw;
        memset(&raw, 0, sizeof(raw));
        raw.PaperTrayStatus = c.level;
        PrinterStatus_struct p;
        parsePrinterStatus(&raw, &p);
        EXPECT_EQ(p.trayPaperTrayStatus, c.parsed) << int(c.level);
    }
}

TEST(StatusRecord, MultiByteFieldsAreLittleEndian)
{
    PRINTER_STATUS raw;
    memset(&raw, 0, sizeof(raw));
    // Low byte first: {0x01, 0x02} reads as 0x0201, which is 513.
    const uint8_t page[] = {0x01, 0x02};
    const uint8_t counter[] = {0x04, 0x03, 0x02, 0x01};
    memcpy(raw.PrintingPage, page, 2);
    // Copies takes only the first two counter bytes {0x04, 0x03}, so it reads 0x0304.
    memcpy(raw.Copies, counter, 2);
    memcpy(raw.TotalCounter, counter, 4);
    EXPECT_EQ(statusPrintingPage(raw), 513);
    EXPECT_EQ(statusCopies(raw), 0x0304);
    EXPECT_EQ(statusTotalCounter(raw), 0x01020304u);
}

namespace {
Printer_struct printer(const char* uri, const char* model)
{
    // Zeroed first, so every text field is terminated. snprintf truncates to the field size.
    Printer_struct p;
    memset(&p, 0, sizeof(p));
    snprintf(p.name, sizeof(p.name), "%s", "queue");
    snprintf(p.deviceUri, sizeof(p.deviceUri), "%s", uri);
    snprintf(p.makeAndModel, sizeof(p.makeAndModel), "%s", model);
    return p;
}
}  // namespace

TEST(SupportedPrinter, UriAndModelText)
{
    struct Case {
        const char* uri;
        const char* model;
        bool supported;
    };
    // A host beginning with fe80, in any case and with or without a zone id, is refused, while
    // fe81 and global addresses pass. Model names match case-sensitively and must occur whole,
    // with other text allowed around them. A prefix such as "Marlix LP22" does not match.
    const Case cases[] = {
        {"usb://Marlix/LP2200?serial=A1", "Marlix LP2200", true},
        {"ipp://192.168.1.5/ipp/print", "Marlix LM6550NW", true},
        {"ipp://[FE80::1%25eth0]/ipp/print", "Marlix LM6550NW", false},
        {"socket://[fe80::2]:9100", "Marlix LM6550NW", false},
        {"ipp://[fe81::1]/ipp/print", "Marlix LM6550NW", true},
        {"ipp://[2001:db8::1]/ipp/print", "Marlix LM6550NW", true},
        {"dnssd://x._ipp._tcp.local/?uuid=1", "Marlix LX8500DN PCL driver, 1.0", true},
        {"usb://x", "Printer (Marlix LM7300FDW) v2", true},
        {"usb://x", "marlix lp2200", false},
        {"usb://x", "MARLIX LP2200", false},
        {"usb://x", "Marlix LP2201", false},
        {"usb://x", "Marlix LP22", false},
        {"usb://x", "Marlix LQ9900", false},
        {"usb://x", "", false},
    };
    for (const Case& c : cases) {
        Printer_struct p = printer(c.uri, c.model);
        EXPECT_EQ(is_supported_printer(&p), c.supported) << c.uri << " " << c.model;
    }
    // A null printer is reported as unsupported rather than read.
    EXPECT_FALSE(is_supported_printer(nullptr));
}

TEST(SupportedPrinter, EveryTableNameIsSupported)
{
    // The table is fixed at 23 names, each at most 32 characters long.
    ASSERT_EQ(sizeof(supported_models) / sizeof(supported_models[0]), 23u);
    for (const auto& name : supported_models) {
        ASSERT_LE(strlen(name), 32u);
        Printer_struct p = printer("usb://x", name);
        EXPECT_TRUE(is_supported_printer(&p)) << name;
    }
}

TEST(SupportedPrinter, UnterminatedFieldsAreReadWithinTheRecord)
{
    Printer_struct p;
    // No field holds a terminator, and the model name ends on the last byte of makeAndModel. It is
    // found only if the search reaches that byte without running past the field.
    memset(&p, 'x', sizeof(p));
    const char tail[] = "Marlix LP2600DW";
    memcpy(p.makeAndModel + sizeof(p.makeAndModel) - strlen(tail), tail, strlen(tail));
    EXPECT_TRUE(is_supported_printer(&p));
}

namespace {
// names records each printer the callback saw, and result is what the callback returns.
struct Collected {
    std::vector<std::string> names;
    int result = 0;
};
// Matches the callback type that dest_cb_user_data holds. data is the Collected passed with it.
int collect(void* data, Printer_struct* p)
{
    auto* c = static_cast<Collected*>(data);
    c->names.push_back(p->name);
    return c->result;
}
}  // namespace

TEST(SupportedPrinter, CallbackPassesOnlySupportedPrinters)
{
    Printer_struct supported = printer("usb://x", "Marlix LP2500DN");
    Printer_struct other = printer("usb://x", "Other LP2500DN");
    Collected c;
    c.result = 7;
    dest_cb_user_data pair {collect, &c};
    // An unsupported printer gives 1 without calling the callback.
    EXPECT_EQ(supported_printer_cb(&pair, &other), 1);
    EXPECT_TRUE(c.names.empty());
    // A supported printer gives the callback's own result, here 7.
    EXPECT_EQ(supported_printer_cb(&pair, &supported), 7);
    EXPECT_EQ(c.names, std::vector<std::string> {"queue"});

    dest_cb_user_data noFn {nullptr, &c};
    // A null function, a null pair or a null printer each give 1. The unchanged name count below
    // shows the callback was not called.
    EXPECT_EQ(supported_printer_cb(&noFn, &supported), 1);
    EXPECT_EQ(supported_printer_cb(nullptr, &supported), 1);
    EXPECT_EQ(supported_printer_cb(&pair, nullptr), 1);
    EXPECT_EQ(c.names.size(), 1u);
}

namespace {
// A device whose device-id query gives a fixed text and result.
class ScriptedDevice : public DeviceIO {
public:
    // id_ is the device-id text to hand back, and result_ is the status returned with it.
    ScriptedDevice(std::string id, int result) : id_(std::move(id)), result_(result) { }

    // Counts device-id queries, so tests can check that each status query asks exactly once or not
    // at all.
    int queries = 0;
    // url is an inherited member. The status query is expected to set it to the printer's device
    // URI.
    std::string resolved() const { return url; }

    int type() override { return 2; }
    int close() override { return 0; }
    int write(char*, int) override { return -1; }
    int read(char*, int) override { return -1; }
    // Forwards to queryDeviceId, so queries counts calls through either entry point.
    int getDeviceId(char* buffer, int length) override { return queryDeviceId(buffer, length); }
    int write_bulk(char*, int) override { return -1; }
    int read_bulk(char*, int) override { return -1; }
    int queryDeviceId(char* buffer, int length) override
    {
        // Checks that the caller passes a zeroed buffer of 1024 bytes. The id is copied without a
        // terminator, so that zeroing ends the text, and it is copied even when result_ reports a
        // failure.
        ++queries;
        EXPECT_EQ(length, 1024);
        EXPECT_TRUE(std::all_of(buffer, buffer + length, [](char c) { return c == 0; }))
            << "buffer not zeroed";
        memcpy(buffer, id_.data(), std::min(id_.size(), size_t(length)));
        return result_;
    }
    int getScanInterface() override { return 0; }
    int open(int) override { return 0; }
    // Connected only when the scripted result is success.
    bool isConnected() override { return result_ == 0; }
    const char* getConnectTo() override { return "192.0.2.1"; }

private:
    std::string id_;
    int result_;
};

class OneDeviceManager : public DeviceIOManager {
public:
    explicit OneDeviceManager(DeviceIO* device) : device_(device) { }
    // Returns the same device for any printer, including null when built with null.
    DeviceIO* getDevice(Printer_struct*, const StopSignal*) override { return device_; }

private:
    DeviceIO* device_;
};

PrinterStatus_struct parsed_of(const std::vector<uint8_t>& block)
{
    // Expects a block at least as long as the raw record.
    PRINTER_STATUS raw;
    memcpy(&raw, block.data(), sizeof(raw));
    PrinterStatus_struct p;
    parsePrinterStatus(&raw, &p);
    return p;
}

std::vector<uint8_t> not_read()
{
    // All 0xFF is the raw record that yields the parsed form of a status that was not read.
    return std::vector<uint8_t>(sizeof(PRINTER_STATUS), 0xFF);
}

bool same(const PrinterStatus_struct& a, const PrinterStatus_struct& b)
{
    // Bytewise, so every field of the parsed struct is compared, including any not checked by
    // name.
    return memcmp(&a, &b, sizeof(a)) == 0;
}
}  // namespace

TEST(DeviceStatus, QueryResultsGiveParsedStatus)
{
    const auto block = distinct_block();
    const std::string full = "MFG:Marlix;STS:" + b64(block) + ";";
    const auto six = head(block, 6);
    auto busy = not_read();
    // When printing is busy, the record stays not-read except for its status byte, which carries
    // usb_error_printing.
    busy[offsetof(PRINTER_STATUS, PrinterStatus)] = uint8_t(usb_error_printing);

    struct Case {
        const char* what;
        std::string id;
        int deviceResult;
        int rc;
        std::vector<uint8_t> block;
        const char* logged;
    };
    // A short block leaves the rest at 0xFF, so the raw record is filled with 0xFF before
    // decoding. Busy printing returns 0 and logs; scanner, lock and other errors return the device
    // result and log a different line.
    const Case cases[] = {
        {"full block", full, 0, 0, block, ""},
        {"short block keeps the not-read rest", "STS:" + b64(six) + "====", 0, 0,
         concat(six, std::vector<uint8_t>(sizeof(PRINTER_STATUS) - 6, 0xFF)), ""},
        {"no STS field", "MFG:Marlix;", 0, -1, not_read(), "STS: not found\n"},
        {"busy printing", full, usb_error_printing, 0, busy,
         "can not get device status, because usb errror!\n"},
        {"scanner holds the device", full, usb_error_scanning, usb_error_scanning, not_read(),
         "can not get device status\n"},
        {"device locked", full, usb_error_usb_locked, usb_error_usb_locked, not_read(),
         "can not get device status\n"},
        {"device error", full, -1, -1, not_read(), "can not get device status\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedDevice device(c.id, c.deviceResult);
        Printer_struct p = printer("socket://192.0.2.1", "Marlix LP2200");
        PrinterStatus_struct parsed;
        LogMark mark;
        EXPECT_EQ(Lumetray::getDeviceStatus(&device, &p, &parsed), c.rc);
        EXPECT_TRUE(same(parsed, parsed_of(c.block)));
        EXPECT_EQ(mark.since(), c.logged);
        EXPECT_EQ(device.resolved(), "socket://192.0.2.1");
        EXPECT_EQ(device.queries, 1);

        // The same through a printer-info record and through a manager.
        ScriptedDevice again(c.id, c.deviceResult);
        PrinterInfo_struct info;
        info.printer = p;
        EXPECT_EQ(Lumetray::getDeviceStatus(&again, &info), c.rc);
        EXPECT_TRUE(same(info.status, parsed_of(c.block)));

        ScriptedDevice managed(c.id, c.deviceResult);
        OneDeviceManager manager(&managed);
        EXPECT_EQ(Lumetray::getDeviceStatus(&manager, &p, &parsed), c.rc);
        EXPECT_TRUE(same(parsed, parsed_of(c.block)));
    }
}

TEST(DeviceStatus, ResolvedDeviceAlwaysReturnsZero)
{
    const auto block = distinct_block();
    struct Case {
        std::string id;
        int deviceResult;
        std::vector<uint8_t> block;
        // getStatusFromDevice returns the raw device result, or -1 when no STS field is found.
        int rawRc;  // of getStatusFromDevice
    };
    const Case cases[] = {
        {"STS:" + b64(block), 0, block, 0},
        {"MDL:LP2200;", 0, not_read(), -1},
        // Without a printer there is no busy-printing case.
        {"STS:" + b64(block), usb_error_printing, not_read(), usb_error_printing},
        {"STS:" + b64(block), -1, not_read(), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id + " / " + std::to_string(c.deviceResult));
        ScriptedDevice device(c.id, c.deviceResult);
        PrinterStatus_struct parsed;
        LogMark mark;
        // Without a printer the parsed query returns 0 in every case and leaves a not-read record
        // on failure.
        EXPECT_EQ(Lumetray::getDeviceStatus(&device, &parsed), 0);
        EXPECT_TRUE(same(parsed, parsed_of(c.block)));
        if (c.deviceResult != 0) {
            // Device failures are silent on this path.
            EXPECT_EQ(mark.since(), "");
        }

        PRINTER_STATUS raw;
        ScriptedDevice direct(c.id, c.deviceResult);
        EXPECT_EQ(getStatusFromDevice(&direct, &raw), c.rawRc);
    }
}

TEST(DeviceStatus, FullBufferWithoutTerminatorIsReadWithinIt)
{
    // "STS:" plus 1020 characters fills all 1024 bytes, leaving no terminator. 'A' decodes to zero
    // bits, so every decoded byte is 0, and decoding stops at the record size.
    std::string id = "STS:" + std::string(1020, 'A');
    ScriptedDevice device(id, 0);
    PrinterStatus_struct parsed;
    EXPECT_EQ(Lumetray::getDeviceStatus(&device, &parsed), 0);
    // A status of 0 shows that the decode ran over the unterminated buffer.
    EXPECT_EQ(parsed.PrinterStatus, 0);
}

TEST(DeviceStatus, NullArgumentsLeaveTheRecordUntouched)
{
    ScriptedDevice device("STS:QUJD", 0);
    OneDeviceManager manager(&device);
    Printer_struct p = printer("usb://x", "Marlix LP2200");
    PrinterStatus_struct parsed;
    // Prefilled so that any write to the record by a failing call shows.
    memset(&parsed, 0x5A, sizeof(parsed));
    const PrinterStatus_struct before = parsed;
    PRINTER_STATUS raw;
    memset(&raw, 0x5A, sizeof(raw));

    EXPECT_EQ(Lumetray::getDeviceStatus(static_cast<DeviceIO*>(nullptr), &p, &parsed), -1);
    EXPECT_EQ(Lumetray::getDeviceStatus(&device, static_cast<Printer_struct*>(nullptr), &parsed),
              -1);
    EXPECT_EQ(Lumetray::getDeviceStatus(&device, &p, nullptr), -1);
    EXPECT_EQ(Lumetray::getDeviceStatus(&device, static_cast<PrinterInfo_struct*>(nullptr)), -1);
    EXPECT_EQ(Lumetray::getDeviceStatus(static_cast<DeviceIO*>(nullptr), &parsed), -1);
    EXPECT_EQ(Lumetray::getDeviceStatus(&device, static_cast<PrinterStatus_struct*>(nullptr)), -1);
    EXPECT_EQ(Lumetray::getDeviceStatus(static_cast<DeviceIOManager*>(nullptr), &p, &parsed), -1);
    EXPECT_EQ(Lumetray::getDeviceStatus(&manager, nullptr, &parsed), -1);
    EXPECT_EQ(getStatusFromDevice(static_cast<DeviceIO*>(nullptr), &p, &raw), -1);
    EXPECT_EQ(getStatusFromDevice(&device, nullptr, &raw), -1);
    EXPECT_EQ(getStatusFromDevice(&device, &p, nullptr), -1);
    EXPECT_EQ(getStatusFromDevice(static_cast<DeviceIO*>(nullptr), &raw), -1);
    EXPECT_EQ(getStatusFromDevice(static_cast<DeviceIOManager*>(nullptr), &p, &raw), -1);
    EXPECT_TRUE(same(parsed, before));
    // No query reaches the device when any argument is null.
    EXPECT_EQ(device.queries, 0);
    EXPECT_EQ(raw.PrinterStatus, 0x5A);
}

TEST(DeviceStatus, ManagerWithoutDeviceFails)
{
    // A manager that yields no device.
    OneDeviceManager manager(nullptr);
    Printer_struct p = printer("usb://x", "Marlix LP2200");
    PrinterStatus_struct parsed;
    EXPECT_EQ(Lumetray::getDeviceStatus(&manager, &p, &parsed), -1);
    // Even on failure, the record is set to the not-read parse instead of being left as it was.
    EXPECT_TRUE(same(parsed, parsed_of(not_read())));
}
