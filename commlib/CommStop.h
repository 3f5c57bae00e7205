// The operator's stop of a transaction: asked for from any thread (the window's), it
// ends the waits of the transaction running on another thread at once, instead of being
// looked for between short slices of them.
#pragma once

#include "tavrelcomm_export.h"

#include <atomic>
#include <cstdint>
#include <mutex>

class TAVRELCOMM_EXPORT CommStop
{
public:
    CommStop();
    ~CommStop();
    CommStop(const CommStop &) = delete;
    CommStop &operator=(const CommStop &) = delete;

    // Both may be called from any thread.
    void request();
    void clear();
    bool requested() const { return m_requested.load(); }
    const std::atomic<bool> &flag() const { return m_requested; }

    // Readable exactly while the stop is asked for; -1 when none could be made (the
    // waits then look for the stop in slices).
    int wakeDescriptor() const { return m_pipe[0]; }
    // Sleeps until timeUs have passed or the stop is asked for.
    void sleepMicros(int64_t timeUs) const;

private:
    std::atomic<bool> m_requested{false};
    // The flag and the byte in the pipe change together.
    std::mutex m_mutex;
    int m_pipe[2] = {-1, -1};
};
