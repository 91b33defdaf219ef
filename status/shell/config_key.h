// One key of the per-user configuration file, read or written.
#pragma once

#include <QString>
#include <QVariant>

// The per-user configuration file; start-up names it.
extern char g_config_file[256];

// Reads (write false) or writes one key of g_config_file; always 1.
int config_key_value(const QString& key, QVariant& value, const QVariant& defaultValue, bool write);
