// The temporary folder and the link-safe tree removal behind it.
#include "tests/support/temp_dir.h"

#include <cstdio>
#include <cstdlib>
#include <ftw.h>
#include <sys/stat.h>
#include <vector>

namespace lume_test {
namespace {

int remove_entry(const char* path, const struct stat*, int, struct FTW*)
{
    // std::remove deletes files, links and empty folders alike; a nonzero return makes nftw stop
    // at once.
    return std::remove(path) == 0 ? 0 : -1;
}

}  // namespace

TempDir::TempDir(const std::string& prefix)
{
    // mkdtemp replaces the six X's and creates the folder with mode 0700.
    std::string templ = "/tmp/" + prefix + "XXXXXX";
    // mkdtemp writes the chosen name into its argument, so it gets a writable copy.
    std::vector<char> buffer(templ.begin(), templ.end());
    buffer.push_back('\0');
    // On failure path_ stays empty, so ok() is false and the destructor removes nothing.
    if (mkdtemp(buffer.data()))
        path_ = buffer.data();
}

TempDir::~TempDir()
{
    if (!path_.empty())
        remove_tree(path_);
}

std::string TempDir::file(const std::string& name) const
{
    return path_ + "/" + name;
}

bool remove_tree(const std::string& path)
{
    struct stat st;
    // A path that is already gone counts as removed.
    if (lstat(path.c_str(), &st) != 0)
        return true;
    // FTW_DEPTH visits contents before their folder, so each folder is empty when it is removed;
    // FTW_PHYS removes links without following them. 16 caps the descriptors nftw holds open.
    return nftw(path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS) == 0;
}

}  // namespace lume_test
