// The log of refused local clients, bounded in volume: a user may connect
// as often as it likes, and the log may live in a RAM-backed /tmp. The
// first refusal of a user is logged at once, later ones as one count per
// user and interval; a few users are tracked, the rest are counted together.
#pragma once

#include <chrono>
#include <sys/types.h>

// The shortest time between two count lines of one user.
extern int local_refusal_log_interval_ms;  // 60000

class RefusalLog {
public:
    static constexpr int kTrackedUsers = 16;

    RefusalLog() = default;
    ~RefusalLog();  // logs the counts not logged yet

    // Notes a refused client of the user and logs what is due.
    void refused(uid_t uid);
    // Logs the counts whose interval has passed.
    void logDue();

    RefusalLog(const RefusalLog&) = delete;
    RefusalLog& operator=(const RefusalLog&) = delete;

private:
    using Clock = std::chrono::steady_clock;
    struct User {
        bool used = false;
        uid_t uid = 0;
        long unlogged = 0;
        Clock::time_point lastLogged;
        Clock::time_point lastRefused;
    };

    void logDue(Clock::time_point now);
    User* find(uid_t uid);
    // A free slot, or one whose user has been quiet for an interval.
    User* claim(Clock::time_point now);
    void logCount(User& user, Clock::time_point now);

    User users[kTrackedUsers];
    User others;  // users refused while every slot was busy
};
