// The records that carry a printer and its state through the tray program:
// the CUPS queue, the device's raw status block, its parsed form, and the
// enumeration callback pair. Plain fixed-size records, copied by value.
#pragma once

#include <cstddef>
#include <cstdint>

struct Printer_struct {
    char name[256];
    char makeAndModel[256];
    char deviceUri[256];
    char connectTo[256];
    bool isDefault;
    bool isConnected;
    int32_t status;
    int32_t tonerLevel;
    int32_t drumLevel;
};
static_assert(sizeof(bool) == 1, "bool fields are one byte");
static_assert(offsetof(Printer_struct, isDefault) == 1024);
static_assert(offsetof(Printer_struct, isConnected) == 1025);
static_assert(offsetof(Printer_struct, status) == 1028);
static_assert(sizeof(Printer_struct) == 1040);

// The device status block, delivered Base64-encoded after "STS:" in the
// IEEE 1284 device id. Multi-byte fields are little-endian on the wire and
// are kept as bytes; read them with the helpers below.
#pragma pack(push, 1)
struct PRINTER_STATUS {
    uint8_t TonelStatusLevelK;
    uint8_t TonelStatusLevelC;
    uint8_t TonelStatusLevelM;
    uint8_t TonelStatusLevelY;
    uint8_t DrumStatusLifeRemain;
    uint8_t CoverStatusFlags;
    uint8_t PaperTrayStatus;
    uint8_t PaperSize;
    uint8_t OutputTrayLevel;
    uint8_t PrinterStatus;
    char OwnerName[32];
    char DocuName[32];
    uint8_t ErrorCodeGroup;
    uint8_t ErrorCodeID;
    uint8_t PrintingPage[2];
    uint8_t Copies[2];
    uint8_t TotalCounter[4];
    uint8_t reserved1[16];
    uint8_t PaperType;
    uint8_t NonVeskTonerMode;
    uint8_t AioStatus;
    uint8_t bPhyPrinterStatus;
    uint8_t LowTonerAlert;
    uint8_t reserved2[3];
};
#pragma pack(pop)
static_assert(sizeof(PRINTER_STATUS) == 108);
static_assert(offsetof(PRINTER_STATUS, PrinterStatus) == 9);
static_assert(offsetof(PRINTER_STATUS, OwnerName) == 10);
static_assert(offsetof(PRINTER_STATUS, DocuName) == 42);
static_assert(offsetof(PRINTER_STATUS, ErrorCodeGroup) == 74);
static_assert(offsetof(PRINTER_STATUS, PrintingPage) == 76);
static_assert(offsetof(PRINTER_STATUS, Copies) == 78);
static_assert(offsetof(PRINTER_STATUS, TotalCounter) == 80);
static_assert(offsetof(PRINTER_STATUS, PaperType) == 100);
static_assert(offsetof(PRINTER_STATUS, bPhyPrinterStatus) == 103);
static_assert(offsetof(PRINTER_STATUS, LowTonerAlert) == 104);

inline uint16_t statusPrintingPage(const PRINTER_STATUS& s)
{
    return uint16_t(s.PrintingPage[0] | (s.PrintingPage[1] << 8));
}
inline uint16_t statusCopies(const PRINTER_STATUS& s)
{
    return uint16_t(s.Copies[0] | (s.Copies[1] << 8));
}
inline uint32_t statusTotalCounter(const PRINTER_STATUS& s)
{
    return uint32_t(s.TotalCounter[0]) | (uint32_t(s.TotalCounter[1]) << 8)
        | (uint32_t(s.TotalCounter[2]) << 16) | (uint32_t(s.TotalCounter[3]) << 24);
}

// The parsed status for display: fourteen int32 fields in this order.
struct PrinterStatus_struct {
    int32_t PrinterStatus;
    int32_t trayPaperTrayStatus;
    int32_t TonelStatusLevelC;
    int32_t TonelStatusLevelM;
    int32_t TonelStatusLevelY;
    int32_t TonelStatusLevelK;
    int32_t ErrorCodeGroup;
    int32_t ErrorCodeID;
    int32_t PaperSize;
    int32_t PaperType;
    int32_t NonVeskTonerMode;
    int32_t LowTonerAlert;
    int32_t job;
    int32_t drum;
};
static_assert(sizeof(PrinterStatus_struct) == 14 * 4);
static_assert(offsetof(PrinterStatus_struct, drum) == 13 * 4);

struct PrinterInfo_struct {
    PrinterStatus_struct status;
    Printer_struct printer;
};
static_assert(offsetof(PrinterInfo_struct, printer) == sizeof(PrinterStatus_struct));

struct dest_cb_user_data {
    int (*fn)(void* data, Printer_struct*);
    void* data;
};
