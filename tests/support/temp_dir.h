// A private temporary folder under /tmp for one test or fixture: created
// with mkdtemp, removed with everything in it when the object goes, links
// removed as links and never followed.
#pragma once

#include <string>

namespace lume_test {

class TempDir {
public:
    // prefix names the folder ("/tmp/<prefix>XXXXXX"); ok() is false when
    // it could not be made.
    explicit TempDir(const std::string& prefix = "lume_test_");
    ~TempDir();

    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    bool ok() const { return !path_.empty(); }
    const std::string& path() const { return path_; }
    // path() + "/" + name.
    std::string file(const std::string& name) const;

private:
    std::string path_;
};

// Removes path and everything under it without following links; true when
// nothing is left.
bool remove_tree(const std::string& path);

}  // namespace lume_test
