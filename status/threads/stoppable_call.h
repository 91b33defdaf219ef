// A blocking call that nothing can interrupt, such as a name look-up
// through the system resolver, made to end on a stop: it runs on a thread
// of its own and the caller waits for it on its stop signal. On a stop the
// caller goes on at once; the call finishes on its own thread, which then
// frees what the two shared.
#pragma once

#include "status/threads/stop_signal.h"

#include <functional>
#include <memory>
#include <optional>
#include <utility>

// Runs `call` on a new thread and waits until it has returned (true) or
// `stop` is requested (false, at once; also when it was requested before).
// False as well when no thread or completion descriptor could be made; the
// call then never runs. A null stop waits for the call, however long.
// `call` must own everything it uses: it may outlive the caller.
bool run_until_stop(std::function<void()> call, const StopSignal* stop);

// The same for a call with a result: the result, or none on a stop.
template <typename Result>
std::optional<Result> call_until_stop(std::function<Result()> call, const StopSignal* stop)
{
    auto result = std::make_shared<Result>();
    if (!run_until_stop([call = std::move(call), result] { *result = call(); }, stop))
        return std::nullopt;
    return std::move(*result);
}
