// The bounded wait of one status-file operation for its locks: tries with
// growing pauses between them, within its bound in all (status_lock_wait_ms
// unless the operation has one of its own), and no further pause once the
// asking thread has been asked to stop.
#pragma once

class StopSignal;

class LockWait {
public:
    // `stop` may be null: then only the bound ends the wait.
    LockWait(int limit_ms, const StopSignal* stop);

    // Pauses before the next try. False when there is to be none: the
    // bound has passed, or a stop was asked (before or during the pause).
    bool pause();

private:
    long long deadline_ms_;
    long long pause_us_ = 1000;
    const StopSignal* stop_;
};
