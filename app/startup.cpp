// The single-instance lock, the configuration folder and the start-up
// values that the status service reads.
#include "app/startup.h"

#include "app/config/config_folder.h"

#include "status/shell/config_key.h"
#include "status/log/tqlog.h"
#include "status/shell/shell_cmd.h"
#include "status/records/start_values.h"
#include "status/records/status_codes.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

FileLocker app_file_locker;

namespace {
// Appends tail to the string in buf when the result fits; false (buf
// untouched) when not.
bool append_fits(char* buf, size_t size, const char* tail)
{
    const size_t used = strlen(buf), n = strlen(tail);
    if (used + n >= size)
        return false;
    memcpy(buf + used, tail, n + 1);
    return true;
}

// Writes a followed by b into buf when it fits; false when not.
bool join_fits(char* buf, size_t size, const char* a, const char* b)
{
    if (strlen(a) + strlen(b) >= size)
        return false;
    buf[0] = '\0';
    return append_fits(buf, size, a) && append_fits(buf, size, b);
}

void write_out(const char* text)
{
    fputs(text, stdout);
    fflush(stdout);
}
}  // namespace

int enterApp()
{
    const QByteArray exe
        = QFileInfo(QCoreApplication::applicationFilePath()).fileName().toLocal8Bit();

    char lock_path[256] = {};
    int rc = -2;
    if (join_fits(lock_path, sizeof(lock_path), start_values::app_lock_prefix, exe.constData()))
        rc = app_file_locker.trylock(lock_path);
    if (rc == -1) {
        tqlog("app had been locked!");
        tqlog("\n");
        write_out("App is running");
        return -1;
    }
    if (rc == -2) {
        int err = ENAMETOOLONG;
        rc = -1;
        if (join_fits(lock_path, sizeof(lock_path), start_values::app_lock_fallback_prefix,
                      exe.constData())) {
            errno = 0;
            rc = app_file_locker.trylock(lock_path);
            err = errno;
        }
        if (rc != 0) {
            write_out(strerror(err));
            return -1;
        }
    }

    // configFolder ends in "/", so this path and main's both hold "//".
    char folder[1024] = {};
    configFolder(folder);
    if (folder[0] && append_fits(folder, sizeof(folder), "/marlix/")) {
        if (mkdir(folder, 0775) == 0 || errno == EEXIST) {
            char path[sizeof(g_config_file)] = {};
            // A path that does not fit keeps the previous value.
            if (join_fits(path, sizeof(path), folder, "config.xml"))
                memcpy(g_config_file, path, sizeof(g_config_file));
        }
    }
    fprintf(stderr, "configfile=%s\n", g_config_file);

    lock_scan_file = start_values::lock_scan_file;
    lock_scan_info_file = start_values::lock_scan_info_file;
    usb_error_printing = start_values::usb_error_printing;
    usb_error_scanning = start_values::usb_error_scanning;
    usb_error_usb_locked = start_values::usb_error_usb_locked;
    log_app_name = start_values::log_app_name;
    app_version = start_values::app_version;

    log_init();

    tqlog("--------%s v%s-------", log_app_name, app_version);
    tqlog("\n");
    tqlog("%s", get_string_from_shell_cmd(QStringLiteral("uname -a"), 0).toLatin1().constData());
    tqlog("\n");
    tqlog("%s\n\n",
          get_string_from_shell_cmd(QStringLiteral("cat /etc/issue"), 0).toLatin1().constData());
    tqlog("\n");
    return 0;
}

int exitApp(bool remove_scan_file)
{
    app_file_locker.unlock();
    if (remove_scan_file)
        unlink(start_values::scan_file);  // a missing file is fine; unlink never follows a link
    return 0;
}
