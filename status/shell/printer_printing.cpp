// Whether CUPS lists a job for a queue. lpstat runs without a shell, with
// the queue name inside one argument, so no character of the name is ever
// read by a shell; its output is then searched for the name as a whole
// word, which gives what "lpstat -l -oNAME | grep -w NAME" would.
#include "status/shell/printer_printing.h"

#include <QByteArray>
#include <QStringList>
#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {
bool is_word_char(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

bool line_names_queue(const QString& line, const QString& queue)
{
    for (int at = line.indexOf(queue); at >= 0; at = line.indexOf(queue, at + 1)) {
        const int end = at + queue.size();
        const bool startsWord = at == 0 || !is_word_char(line.at(at - 1));
        const bool endsWord = end == line.size() || !is_word_char(line.at(end));
        if (startsWord && endsWord)
            return true;
    }
    return false;
}

// The environment of this process with LANG=en.
std::vector<std::string> lpstat_environment()
{
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e)
        if (std::string(*e).rfind("LANG=", 0) != 0)
            env.emplace_back(*e);
    env.emplace_back("LANG=en");
    return env;
}

// Standard output of "lpstat -l -oQUEUE", error output discarded; empty
// when lpstat cannot be started.
QByteArray lpstat_jobs(const QString& queue)
{
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return QByteArray();

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    // The name is attached to the option: lpstat takes no "--", and a
    // separate name that begins with "-" would be read as an option.
    QByteArray jobsOf = "-o" + queue.toUtf8();
    char program[] = "lpstat";
    char longListing[] = "-l";
    char* argv[] = {program, longListing, jobsOf.data(), nullptr};

    std::vector<std::string> env = lpstat_environment();
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    int rc = posix_spawnp(&pid, program, &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);

    QByteArray output;
    if (rc == 0) {
        char buffer[4096];
        for (;;) {
            ssize_t n = read(out[0], buffer, sizeof(buffer));
            if (n > 0)
                output.append(buffer, static_cast<int>(n));
            else if (n == 0 || errno != EINTR)
                break;
        }
    }
    close(out[0]);
    if (rc == 0) {
        int status;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    }
    return output;
}
}  // namespace

bool lines_name_queue(const QString& text, const QString& queue)
{
    if (queue.isEmpty())
        return false;
    for (const QString& line : text.split(QLatin1Char('\n')))
        if (line_names_queue(line, queue))
            return true;
    return false;
}

bool printer_is_printing(const QString& queue)
{
    if (queue.isEmpty())
        return false;
    return lines_name_queue(QString::fromUtf8(lpstat_jobs(queue)), queue);
}
