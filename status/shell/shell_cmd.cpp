// Command output as text. The output is gathered as bytes and decoded once,
// so a UTF-8 character split across two reads stays whole.
#include "status/shell/shell_cmd.h"

#include "status/log/tqlog.h"

#include <QByteArray>
#include <cstdio>

QString get_string_from_shell_cmd(const QString& command, int allLines)
{
    const QByteArray line = command.toLatin1();
    FILE* stream = popen(line.constData(), "re");
    if (!stream) {
        tqlog("command %s error", line.constData());
        tqlog("\n");
        return QString();
    }
    QByteArray output;
    char buffer[512];
    if (allLines == 0) {
        if (fgets(buffer, sizeof(buffer), stream))
            output = buffer;
    } else {
        size_t n;
        while ((n = fread(buffer, 1, sizeof(buffer), stream)) > 0)
            output.append(buffer, static_cast<int>(n));
    }
    pclose(stream);
    return QString::fromUtf8(output);
}
