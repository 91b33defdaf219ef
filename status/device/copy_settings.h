// The copy-settings block that command 265 carries, and its defaults.
#pragma once

#include <cstdint>

// 84 bytes; what the fields mean is the device's business.
struct CopySettings_struct {
    uint8_t bytes[84];
};
static_assert(sizeof(CopySettings_struct) == 84, "copy settings are 84 bytes");

// Writes the default block into settings.
void copy_settings_default(CopySettings_struct* settings);
