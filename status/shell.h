// Helpers shared by the status service and start-up: command output as
// text, the busy-printing test of a queue, one key of the per-user
// configuration file, and a named local server for a single-instance test.
#pragma once

#include <QString>
#include <QVariant>

class QLocalServer;

extern char g_config_file[256];
extern QLocalServer* m_localServer;

// Standard output of a shell command line: its first line (at most 511
// bytes, line end kept) when allLines is 0, else all of it; "" when the
// command cannot be started.
QString get_string_from_shell_cmd(const QString& command, int allLines);

// True when CUPS lists a job for the queue.
bool printer_is_printing(const QString& queue);

// True when a line of the text holds the queue name as a whole word
// (letters, digits and underscore make up a word).
bool lines_name_queue(const QString& text, const QString& queue);

// Reads (write false) or writes one key of g_config_file; always 1.
int config_key_value(const QString& key, QVariant& value, const QVariant& defaultValue,
                     bool write);

// 1 when a server of that name answers, else 0 after listening on it
// (m_localServer, a child of the application object). Call it in the
// application object's thread.
int create_local_server(const char* name);
