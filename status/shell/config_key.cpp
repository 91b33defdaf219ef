// One key of the per-user configuration file, read or written.
#include "status/shell/config_key.h"

#include "status/log/tqlog.h"

#include <QSettings>

char g_config_file[256] = "/tmp/common_config.conf";

int config_key_value(const QString& key, QVariant& value, const QVariant& defaultValue, bool write)
{
    // Built anew each call, so the current g_config_file name and other processes' writes are
    // picked up.
    QSettings settings(QString::fromLocal8Bit(g_config_file), QSettings::NativeFormat);
    if (write) {
        settings.setValue(key, value);
        // Flushes to the file now instead of when settings is destroyed.
        settings.sync();
        const QVariant stored = settings.value(key, defaultValue);
        tqlog("set key %s value:%s", key.toLatin1().constData(),
              stored.toString().toLatin1().constData());
    } else {
        // An absent key or unreadable file yields defaultValue.
        value = settings.value(key, defaultValue);
        tqlog("get key %s value:%s", key.toLatin1().constData(),
              value.toString().toLatin1().constData());
    }
    tqlog("\n");
    return 1;
}
