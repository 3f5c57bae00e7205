/*
 * Returns the steady clock's time in milliseconds, unless a replacement function is set, which is
 * then called instead.
 */
#include "MonotonicClock.h"

#include <chrono>
#include <utility>

namespace {
std::function<qint64()> &replacement()
{
    static std::function<qint64()> clock;
    return clock;
}
} // namespace

qint64 MonotonicMs()
{
    if (const auto &clock = replacement())
        return clock();
    using namespace std::chrono;
    // The starting point is the clock's own, so only differences between readings mean anything.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void SetMonotonicClock(std::function<qint64()> clock)
{
    replacement() = std::move(clock);
}
