// Test helper: points the status file and its lock at a private temporary
// folder for the length of one test, and reads files back whole.
#pragma once

#include "status/store/statusmanager.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace lume_test {

// Fixture that points the global status_file and status_lock_file at ".status" and ".lockstatus"
// in a fresh temporary folder, and saves status_lock_wait_ms so that each test may change all
// three freely; TearDown puts back all three saved values before the folder is removed.
class StatusDir : public ::testing::Test {
protected:
    void SetUp() override
    {
        temp = std::make_unique<TempDir>("lume_status_");
        ASSERT_TRUE(temp->ok());
        dir = temp->path();
        file = dir + "/.status";
        lock = dir + "/.lockstatus";
        savedFile = status_file;
        savedLock = status_lock_file;
        savedWait = status_lock_wait_ms;
        // The globals keep pointers into the file and lock members, so those strings must not be
        // reassigned while a StatusManager may still read the globals.
        status_file = file.c_str();
        status_lock_file = lock.c_str();
    }
    void TearDown() override
    {
        status_file = savedFile;
        status_lock_file = savedLock;
        status_lock_wait_ms = savedWait;
        temp.reset();
    }

    static std::string readFile(const std::string& path)
    {
        // A path that cannot be opened reads back as an empty string, which the tests compare with
        // "no file".
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static void writeFile(const std::string& path, const std::string& text)
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
    }

    std::string dir, file, lock;

private:
    std::unique_ptr<TempDir> temp;
    const char* savedFile = nullptr;
    const char* savedLock = nullptr;
    int savedWait = 0;
};

}  // namespace lume_test
