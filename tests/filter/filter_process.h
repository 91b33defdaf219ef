// Runs the real rastertokhpl program as a child process: arguments, a
// chosen environment, input from a file or fed through a pipe, and its
// standard output and error collected as they arrive so a test can wait for
// a message before it acts (a signal, more input). The child ends with the
// test program.
#pragma once

#include "tests/support/child_launcher.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class filter_process {
public:
    static std::string program() { return std::string(LUME_BINARY_DIR) + "/filter/rastertokhpl"; }

    // args exclude the program name. env: variables to set (an empty value
    // unsets); PPD is unset unless given. stdout_fd >= 0: the child's
    // standard output goes there instead of being collected.
    filter_process(const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& env = {}, bool feed_input = false,
                   int stdout_fd = -1)
    {
        int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2];
        if (feed_input)
            pipe2(in, O_CLOEXEC);
        if (stdout_fd < 0)
            pipe2(out, O_CLOEXEC);
        pipe2(err, O_CLOEXEC);
        // Everything the child needs is made before the fork: the test
        // program may run other threads, so the child makes system calls
        // only.
        std::vector<std::string> argv_s {"rastertokhpl"};
        argv_s.insert(argv_s.end(), args.begin(), args.end());
        std::vector<char*> argv = lume_test::c_strings(argv_s);
        std::vector<std::string> changes {"PPD"};
        for (const auto& [k, v] : env)
            changes.push_back(v.empty() ? k : k + "=" + v);
        std::vector<std::string> env_s = lume_test::environment_with(changes);
        std::vector<char*> envp = lume_test::c_strings(env_s);
        const std::string path = program();
        pid_ = lume_test::fork_tied_child();
        if (pid_ == 0) {
            const int input
                = feed_input ? in[0] : lume_test::child_open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (input < 0 || dup2(input, 0) < 0 || dup2(stdout_fd >= 0 ? stdout_fd : out[1], 1) < 0
                || dup2(err[1], 2) < 0)
                _exit(127);
            execve(path.c_str(), argv.data(), envp.data());
            _exit(127);
        }
        if (feed_input) {
            close(in[0]);
            in_ = in[1];
        }
        if (stdout_fd < 0) {
            close(out[1]);
            out_reader_ = std::thread([this, fd = out[0]] { collect(fd, out_text_); });
        }
        close(err[1]);
        err_reader_ = std::thread([this, fd = err[0]] { collect(fd, err_text_); });
    }

    ~filter_process()
    {
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            wait();
        }
        close_input();
        if (out_reader_.joinable())
            out_reader_.join();
        if (err_reader_.joinable())
            err_reader_.join();
    }

    void feed(const std::string& bytes)
    {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = write(in_, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return;
            done += size_t(n);
        }
    }

    void close_input()
    {
        if (in_ >= 0) {
            close(in_);
            in_ = -1;
        }
    }

    // Waits until standard error (or output) satisfies the test; false after
    // the time-out (generous: it only bounds a hang).
    bool wait_for_err(const std::function<bool(const std::string&)>& test,
                      std::chrono::seconds limit = std::chrono::seconds(60))
    {
        std::unique_lock<std::mutex> lk(mutex_);
        return cv_.wait_for(lk, limit, [&] { return test(err_text_); });
    }
    bool wait_for_out(const std::function<bool(const std::string&)>& test,
                      std::chrono::seconds limit = std::chrono::seconds(60))
    {
        std::unique_lock<std::mutex> lk(mutex_);
        return cv_.wait_for(lk, limit, [&] { return test(out_text_); });
    }

    void signal(int signo) { kill(pid_, signo); }
    pid_t pid() const { return pid_; }

    // Exit status, or 128 + signal number.
    int wait()
    {
        if (!reaped_) {
            int st = 0;
            while (waitpid(pid_, &st, 0) < 0 && errno == EINTR) { }
            status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            reaped_ = true;
        }
        return status_;
    }

    // Waits for the exit and the end of both streams.
    int finish()
    {
        close_input();
        const int st = wait();
        if (out_reader_.joinable())
            out_reader_.join();
        if (err_reader_.joinable())
            err_reader_.join();
        return st;
    }

    std::string out()
    {
        std::lock_guard<std::mutex> lk(mutex_);
        return out_text_;
    }
    std::string err()
    {
        std::lock_guard<std::mutex> lk(mutex_);
        return err_text_;
    }

private:
    void collect(int fd, std::string& into)
    {
        char buf[65536];
        for (;;) {
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            {
                std::lock_guard<std::mutex> lk(mutex_);
                into.append(buf, size_t(n));
            }
            cv_.notify_all();
        }
        close(fd);
    }

    pid_t pid_ = -1;
    int in_ = -1;
    bool reaped_ = false;
    int status_ = -1;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::string out_text_, err_text_;
    std::thread out_reader_, err_reader_;
};
