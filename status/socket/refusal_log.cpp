// Refused local clients in the log, at most a few lines per interval
// whatever the number of refusals.
#include "status/socket/refusal_log.h"

#include "status/log/tqlog.h"

int local_refusal_log_interval_ms = 60000;

namespace {
std::chrono::milliseconds interval()
{
    return std::chrono::milliseconds(local_refusal_log_interval_ms);
}
}  // namespace

RefusalLog::~RefusalLog()
{
    const Clock::time_point now = Clock::now();
    for (User& user : users)
        logCount(user, now);
    logCount(others, now);
}

void RefusalLog::refused(uid_t uid)
{
    const Clock::time_point now = Clock::now();
    User* user = find(uid);
    if (!user && (user = claim(now))) {
        user->used = true;
        user->uid = uid;
        user->lastLogged = now;
        user->lastRefused = now;
        tqlog("refused local client of user %u", unsigned(uid));
        tqlog("\n");
    } else {
        if (!user)
            user = &others;
        ++user->unlogged;
        user->lastRefused = now;
    }
    logDue(now);
}

void RefusalLog::logDue()
{
    logDue(Clock::now());
}

void RefusalLog::logDue(Clock::time_point now)
{
    for (User& user : users) {
        if (now - user.lastLogged >= interval())
            logCount(user, now);
    }
    if (now - others.lastLogged >= interval())
        logCount(others, now);
}

RefusalLog::User* RefusalLog::find(uid_t uid)
{
    for (User& user : users) {
        if (user.used && user.uid == uid)
            return &user;
    }
    return nullptr;
}

RefusalLog::User* RefusalLog::claim(Clock::time_point now)
{
    // A slot changes hands only after a quiet interval, so a stream of new
    // users adds no more first lines than there are slots each interval.
    for (User& user : users) {
        if (!user.used || now - user.lastRefused >= interval()) {
            logCount(user, now);
            user = User();
            return &user;
        }
    }
    return nullptr;
}

void RefusalLog::logCount(User& user, Clock::time_point now)
{
    if (user.unlogged <= 0)
        return;
    if (&user == &others)
        tqlog("refused %ld more local clients of other users", user.unlogged);
    else
        tqlog("refused %ld more local clients of user %u", user.unlogged, unsigned(user.uid));
    tqlog("\n");
    user.unlogged = 0;
    user.lastLogged = now;
}
