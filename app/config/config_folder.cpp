// The configuration folder from the password database.
#include "app/config/config_folder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
constexpr size_t kBufferSize = 1024;

// The real user's home directory from the password database; $HOME (when
// absolute) for a user without an entry; "" when neither is known.
std::string home_directory()
{
    long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(hint > 0 ? size_t(hint) : 4096);
    struct passwd pw;
    struct passwd* found = nullptr;
    int rc;
    while ((rc = getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found)) == ERANGE
           && buf.size() < (1u << 20))
        buf.resize(buf.size() * 2);
    if (rc == 0 && found && found->pw_dir && found->pw_dir[0])
        return found->pw_dir;
    const char* env = getenv("HOME");
    if (env && env[0] == '/')
        return env;
    return std::string();
}
}  // namespace

char* configFolder(char* buf)
{
    const std::string path = home_directory() + "/.config/";
    if (path.size() == 9 || path.size() >= kBufferSize) {  // no home, or too long
        buf[0] = '\0';
        return buf;
    }
    memcpy(buf, path.c_str(), path.size() + 1);
    return buf;
}
