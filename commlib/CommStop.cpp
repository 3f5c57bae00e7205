/*
 * Pairs a flag with a pipe holding one byte while the stop is requested. Waiters only poll the
 * read end and never take the byte, so it wakes each of them until clear() removes it.
 */
#include "CommStop.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <time.h>
#include <unistd.h>

CommStop::CommStop()
{
    int fds[2];
    // Without a pipe both descriptors stay -1 and the flag alone carries the stop.
    if (::pipe(fds) != 0)
        return;
    for (int fd : fds) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    m_pipe[0] = fds[0];
    m_pipe[1] = fds[1];
}

CommStop::~CommStop()
{
    for (int fd : m_pipe) {
        if (fd >= 0)
            ::close(fd);
    }
}

void CommStop::request()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A repeated request writes no second byte, so the single read in clear() empties the pipe.
    if (m_requested.load())
        return;
    m_requested.store(true);
    if (m_pipe[1] >= 0) {
        const char one = 1;
        while (::write(m_pipe[1], &one, 1) < 0 && errno == EINTR) {
        }
    }
}

void CommStop::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_requested.load())
        return;
    m_requested.store(false);
    if (m_pipe[0] >= 0) {
        char byte;
        while (::read(m_pipe[0], &byte, 1) < 0 && errno == EINTR) {
        }
    }
}

void CommStop::sleepMicros(int64_t timeUs) const
{
    const int64_t left = std::max<int64_t>(timeUs, 0);
    if (m_pipe[0] < 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(left));
        return;
    }
    pollfd p{m_pipe[0], POLLIN, 0};
    // 2500000 µs becomes 2 s and 500000000 ns.
    const timespec limit{time_t(left / 1000000), long(left % 1000000) * 1000};
    // Interrupted early: the caller looks at its clock and sleeps again.
    ::ppoll(&p, 1, &limit, nullptr);
}
