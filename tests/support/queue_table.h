// A table of CUPS queues for the private scheduler: the name, the device
// URI and the make-and-model its PPD announces.
#pragma once

#include <string>
#include <vector>

namespace lume_test {

struct QueueEntry {
    std::string name;
    std::string uri;
    std::string model;
};

using QueueTable = std::vector<QueueEntry>;

}  // namespace lume_test
