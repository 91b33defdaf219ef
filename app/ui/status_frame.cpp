// The status frame's decision; the window only shows it.
#include "app/ui/status_frame.h"

#include "app/ui/statuspaser.h"
#include "status/records/record_text.h"
#include "status/records/status_codes.h"

#include <QCoreApplication>

StatusFrameView statusFrameView(const PrinterInfo_struct& info)
{
    StatusFrameView view;
    // The two program codes are remapped before the lookups: the scanning error shows as 106 and
    // the printing error as 1, both Busy. The USB-locked code returns the default view, whose
    // update is false.
    int code = info.status.PrinterStatus;
    if (code == usb_error_scanning)
        code = 106;
    else if (code == usb_error_printing)
        code = 1;
    else if (code == usb_error_usb_locked)
        return view;

    view.update = true;
    view.type = StatusPaser::GetStatusTypeForUI(code);
    view.text = StatusPaser::getErrorMsg(code, 0, false);
    // Code 255 keeps the Offline type from the lookup but gets the USB or the network offline
    // text, chosen by the URI scheme.
    if (code == 255) {
        const QString uri = record_text(info.printer.deviceUri);
        const bool usb
            = uri.startsWith(QLatin1String("usb://")) || uri.startsWith(QLatin1String("ippusb://"));
        // The window's translation context, where the table keeps these keys.
        view.text = usb ? QCoreApplication::translate("MainWindow", "ResStr_Offline_usb")
                        : QCoreApplication::translate("MainWindow", "ResStr_Offline_net");
    }
    return view;
}
