// Default copy settings: a fixed 12-byte head, the rest zero.
#include "status/device/copy_settings.h"

#include <cstring>

void copy_settings_default(CopySettings_struct* settings)
{
    static const uint8_t head[12]
        = {0x03, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x64, 0x00, 0x00, 0x00};
    if (!settings)
        return;
    memset(settings->bytes, 0, sizeof(settings->bytes));
    memcpy(settings->bytes, head, sizeof(head));
}
