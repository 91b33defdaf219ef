// Another user who keeps putting fresh files at a name in a shared sticky
// folder, as anybody who made a lock file there first may do: a forked
// child (tied to the test program) takes that user's ids, creates the file
// at the name, then renames a fresh file of its own over it again and
// again until stop(). The child makes only system calls. Call it from the
// main thread; the folder must let that user create files (mode 1777).
#pragma once

#include <string>
#include <sys/types.h>

namespace lume_test {

class NameSwapper {
public:
    NameSwapper() = default;
    ~NameSwapper();  // stop()

    NameSwapper(const NameSwapper&) = delete;
    NameSwapper& operator=(const NameSwapper&) = delete;

    // Returns once the child, as `uid`, has created the file at `path`;
    // `fresh` is where it makes each new file (in the same folder). False
    // when it could not take the ids or create the file.
    bool start(const std::string& path, const std::string& fresh, uid_t uid);
    // Ends the child (by its pid); what is at the name stays.
    void stop();

private:
    pid_t pid_ = -1;
};

}  // namespace lume_test
