// A private /tmp for a whole test program: the process enters its own mount
// namespace and mounts a fresh tmpfs on /tmp, so files at fixed /tmp names
// (lock files, the status file, the log) never meet those of another test
// program running at the same time, and vanish with the process. Needs root
// (CAP_SYS_ADMIN) and must run while the process has a single thread: the
// mount namespace is per thread, and threads started afterwards inherit it.
// The source and build trees stay visible when they lie under /tmp (a
// clone made there): they are bound back into the new /tmp.
//
//   int main(int argc, char** argv) { ... }      // or, with gtest_main:
//   static const bool entered = lume_test::registerPrivateTmp();
#pragma once

#include <string>

namespace lume_test {

// Enters new namespaces of the kinds in `flags` (unshare flags; a mount
// namespace always) with mount events cut off from the machine's, so mounts
// made afterwards stay private. Only while the process has one thread;
// false with `error` set otherwise or without the privilege. The private
// /tmp and the private network (private_network.h) both start here.
bool enterPrivateNamespaces(int flags, std::string* error);

// Enters the namespace and mounts the tmpfs; false with `error` set when it
// cannot (more than one thread, no privilege).
bool enterPrivateTmp(std::string* error);

// Registers a GoogleTest environment that enters the private /tmp before
// the first test and fails the program when it cannot. Returns true, so it
// can initialise a static.
bool registerPrivateTmp();

}  // namespace lume_test
