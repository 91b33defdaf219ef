// Decoding of the Base64 "STS:" field of a device id into the raw status
// block, and the conversion of that block into its display form.
#include "status/decode/status_decoder.h"

#include "codec/base64.h"
#include "status/log/tqlog.h"

#include <cstring>

namespace {
int limit(int level)
{
    // Any level above 127 becomes -1. For example, 200 gives -1 and 127 stays 127.
    return level > 127 ? -1 : level;
}
}  // namespace

int DecodeStatusFromDeviceID(char* deviceId, PRINTER_STATUS* status)
{
    if (!deviceId || !status)
        return -1;
    // Only the first "STS:" counts, and decoding starts right after its four characters.
    const char* field = strstr(deviceId, "STS:");
    if (!field) {
        tqlog("STS: not found");
        tqlog("\n");
        return -1;
    }
    field += 4;

    // The field runs to the end of the text.
    unsigned char* record = reinterpret_cast<unsigned char*>(status);
    size_t written = 0;
    // The decoded groups fill the record from its start. A group that would run past the record is
    // not copied, and bytes the field does not reach keep their earlier contents. The result is 0
    // however many bytes were decoded.
    base64::decode_groups(field, [&](const uint8_t* bytes, int count) {
        if (written + static_cast<size_t>(count) > sizeof(PRINTER_STATUS))
            return false;
        memcpy(record + written, bytes, static_cast<size_t>(count));
        written += static_cast<size_t>(count);
        return true;
    });
    return 0;
}

int parsePrinterStatus(PRINTER_STATUS* raw, PrinterStatus_struct* parsed)
{
    if (!raw || !parsed)
        return -1;
    parsed->PrinterStatus = raw->PrinterStatus;
    parsed->trayPaperTrayStatus
        = raw->PaperTrayStatus == 254 ? 2 : (raw->PaperTrayStatus == 255 ? 1 : 0);
    parsed->TonelStatusLevelC = limit(raw->TonelStatusLevelC);
    parsed->TonelStatusLevelM = limit(raw->TonelStatusLevelM);
    parsed->TonelStatusLevelY = limit(raw->TonelStatusLevelY);
    parsed->TonelStatusLevelK = limit(raw->TonelStatusLevelK);
    parsed->ErrorCodeGroup = raw->ErrorCodeGroup;
    parsed->ErrorCodeID = raw->ErrorCodeID;
    parsed->PaperSize = raw->PaperSize;
    parsed->PaperType = raw->PaperType;
    parsed->NonVeskTonerMode = raw->NonVeskTonerMode;
    parsed->LowTonerAlert = raw->LowTonerAlert;
    parsed->job = raw->bPhyPrinterStatus;
    parsed->drum = limit(raw->DrumStatusLifeRemain);
    return 0;
}
