// The private network of a test program: namespaces, loopback up, and the
// resolver's files bound over the machine's.
#include "tests/support/private_network.h"

#include "tests/support/private_tmp.h"
#include "tests/support/read_file.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lume_test {

namespace {
std::string errno_text(const std::string& what)
{
    return what + ": " + strerror(errno);
}

bool loopback_up(std::string* error)
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = errno_text("socket");
        return false;
    }
    ifreq request = {};
    strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP;
    ok = ok && ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    if (!ok)
        *error = errno_text("bring lo up");
    close(fd);
    return ok;
}

// The machine's nsswitch.conf with hosts looked up in files, then DNS:
// no name service of the machine (mDNS, a resolver daemon) answers instead
// of the test's name server.
std::string nsswitch_text()
{
    std::ifstream in("/etc/nsswitch.conf");
    std::string line, text;
    while (std::getline(in, line))
        if (line.compare(0, 6, "hosts:") != 0)
            text += line + "\n";
    return text + "hosts: files dns\n";
}

std::string hosts_text(const PrivateNetworkOptions& options)
{
    char name[HOST_NAME_MAX + 1] = {};
    gethostname(name, sizeof(name) - 1);
    // This machine's name, so a program that looks itself up (cupsd, the
    // CUPS library) does not wait for the silent name server.
    std::string text = "127.0.0.1 localhost\n127.0.1.1 " + std::string(name) + "\n";
    for (const std::string& line : options.hosts)
        text += line + "\n";
    return text;
}

std::string resolv_text(const PrivateNetworkOptions& options)
{
    std::string text = "nameserver 127.0.0.1\n";
    if (!options.resolverOptions.empty())
        text += "options " + options.resolverOptions + "\n";
    return text;
}

bool bind_files(const PrivateNetworkOptions& options, std::string* error)
{
    // Kept until the program ends: a bound file whose source is gone
    // cannot be bound over again (as a lumetray child does), on some
    // kernels.
    static TempDir dir("lume_net_");
    if (!dir.ok()) {
        *error = errno_text("mkdtemp");
        return false;
    }
    const struct {
        const char* name;
        std::string text;
    } files[] = {{"/etc/resolv.conf", resolv_text(options)},
                 {"/etc/nsswitch.conf", nsswitch_text()},
                 {"/etc/hosts", hosts_text(options)}};
    for (const auto& f : files) {
        const std::string copy = dir.file(strrchr(f.name, '/') + 1);
        if (!write_file(copy, f.text, 0644)) {
            *error = errno_text("write " + copy);
            return false;
        }
        // A link (resolv.conf often is one) is followed to the file it names.
        if (mount(copy.c_str(), f.name, nullptr, MS_BIND, nullptr) != 0) {
            *error = errno_text(std::string("bind ") + f.name);
            return false;
        }
    }
    // A name service cache daemon would answer from the machine's network.
    for (const char* cache : {"/run/nscd", "/var/run/nscd"}) {
        struct stat st;
        if (stat(cache, &st) == 0 && S_ISDIR(st.st_mode)
            && mount("lume-no-nscd", cache, "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") != 0) {
            *error = errno_text(std::string("hide ") + cache);
            return false;
        }
    }
    return true;
}

bool entered_network = false;
std::string not_entered_why = "the private network was not registered";

class PrivateNetworkEnvironment : public ::testing::Environment {
public:
    explicit PrivateNetworkEnvironment(PrivateNetworkOptions options) : options_(std::move(options))
    { }
    void SetUp() override
    {
        bool entered = false;
        std::string error;
        if (enterPrivateNetwork(options_, &entered, &error)) {
            entered_network = true;
            return;
        }
        if (entered) {
            fprintf(stderr, "private network: %s\n", error.c_str());
            std::exit(2);
        }
        not_entered_why = "cannot enter a private network namespace: " + error;
    }

private:
    PrivateNetworkOptions options_;
};
}  // namespace

bool enterPrivateNetwork(const PrivateNetworkOptions& options, bool* entered, std::string* error)
{
    *entered = enterPrivateNamespaces(CLONE_NEWNET, error);
    return *entered && loopback_up(error) && bind_files(options, error);
}

bool registerPrivateNetwork(PrivateNetworkOptions options)
{
    ::testing::AddGlobalTestEnvironment(new PrivateNetworkEnvironment(std::move(options)));
    return true;
}

bool inPrivateNetwork(std::string* why)
{
    if (!entered_network && why)
        *why = not_entered_why;
    return entered_network;
}

}  // namespace lume_test
