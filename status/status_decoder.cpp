// Decoding of the Base64 "STS:" field of a device id into the raw status
// block, and the conversion of that block into its display form.
#include "status/status_decoder.h"

#include "status/log/tqlog.h"

#include <cstring>

namespace {
// Value of a Base64 alphabet character, -2 for the pad, -1 for any other.
int b64_value(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    if (c == '=')
        return -2;
    return -1;
}

// Decodes one group of four collected characters; returns the number of
// bytes (3, 2 or 1) or 0 for a malformed group.
int decode_group(const int v[4], unsigned char out[3])
{
    int alphabet = 0;
    while (alphabet < 4 && v[alphabet] >= 0)
        ++alphabet;
    for (int i = alphabet; i < 4; ++i)
        if (v[i] != -2)
            return 0;  // an alphabet character after a pad
    if (alphabet < 2)
        return 0;
    int bits = 0;
    for (int i = 0; i < 4; ++i)
        bits = (bits << 6) | (v[i] >= 0 ? v[i] : 0);
    out[0] = static_cast<unsigned char>(bits >> 16);
    out[1] = static_cast<unsigned char>(bits >> 8);
    out[2] = static_cast<unsigned char>(bits);
    return alphabet - 1;
}

int limit(int level) { return level > 127 ? -1 : level; }
}  // namespace

int DecodeStatusFromDeviceID(char* deviceId, PRINTER_STATUS* status)
{
    if (!deviceId || !status)
        return -1;
    const char* field = strstr(deviceId, "STS:");
    if (!field) {
        tqlog("STS: not found");
        tqlog("\n");
        return -1;
    }
    field += 4;

    // The field runs to the end of the text, followed by four pads.
    unsigned char* record = reinterpret_cast<unsigned char*>(status);
    size_t written = 0;
    int group[4];
    int collected = 0;
    const size_t textLength = strlen(field);
    for (size_t i = 0; i < textLength + 4; ++i) {
        unsigned char c = i < textLength ? static_cast<unsigned char>(field[i]) : '=';
        int v = b64_value(c);
        if (v == -1)
            continue;
        group[collected++] = v;
        if (collected < 4)
            continue;
        collected = 0;
        unsigned char bytes[3];
        int n = decode_group(group, bytes);
        if (written + static_cast<size_t>(n) > sizeof(PRINTER_STATUS))
            break;
        memcpy(record + written, bytes, static_cast<size_t>(n));
        written += static_cast<size_t>(n);
        if (n < 3)
            break;
    }
    return 0;
}

int parsePrinterStatus(PRINTER_STATUS* raw, PrinterStatus_struct* parsed)
{
    if (!raw || !parsed)
        return -1;
    parsed->PrinterStatus = raw->PrinterStatus;
    parsed->trayPaperTrayStatus =
        raw->PaperTrayStatus == 254 ? 2 : (raw->PaperTrayStatus == 255 ? 1 : 0);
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
