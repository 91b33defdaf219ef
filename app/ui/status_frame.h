// What the status frame shows for a printer's record: whether it changes
// at all, the status type behind its image, and its message. The program
// codes are mapped here: 249 leaves the frame alone, 250 shows as busy
// printing (1), 251 as scanning (106), and 255 as offline over USB or over
// the network by the device URI.
#pragma once

#include "status/records/records.h"

#include <QString>

struct StatusFrameView {
    bool update = false;  // false: the frame and the tray icon stay as they are
    int type = 0;         // StatusPaser status type, which picks the image
    QString text;         // empty: the image is hidden
};

StatusFrameView statusFrameView(const PrinterInfo_struct& info);
