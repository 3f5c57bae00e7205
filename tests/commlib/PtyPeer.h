// A scripted peer on the master side of a pseudo-terminal: it records each
// request and answers it with the next scripted reply.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <utility>

// Opens a raw pseudo-terminal pair: the master non-blocking for the peer, the slave kept
// open so the master never sees a hang-up between the client's close and reopen.
// Returns the slave's path, empty when none could be had.
inline QString openRawPty(int *master, int *slaveKeeper)
{
    int slave = -1;
    char name[128] = {};
    if (::openpty(master, &slave, name, nullptr, nullptr) != 0)
        return QString();
    termios tio{};
    ::tcgetattr(slave, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(slave, TCSANOW, &tio);
    *slaveKeeper = slave;
    ::fcntl(*master, F_SETFL, O_NONBLOCK);
    return QString::fromLocal8Bit(name);
}

class PtyPeer
{
public:
    struct Reply
    {
        Reply(const QByteArray &b = {}, int delay = 0) : bytes(b), delayMs(delay) {}
        QByteArray bytes; // empty: stay silent
        int delayMs = 0;  // before the first byte
        QByteArray later; // a second chunk, laterMs after the first
        int laterMs = 0;
        QByteArray stream; // then sent every 20 ms until the next request comes
    };

    PtyPeer()
    {
        m_path = openRawPty(&m_master, &m_slaveKeeper);
        m_thread = std::thread([this] { run(); });
    }
    ~PtyPeer()
    {
        m_stop = true;
        m_thread.join();
        closeMaster();
        if (m_slaveKeeper >= 0)
            ::close(m_slaveKeeper);
    }

    QString path() const { return m_path; }
    // The peer takes copies of its own: a buffer shared with the test could be let go last
    // by the peer inside Qt, where nothing orders that before the test frees it.
    void script(const QList<Reply> &replies)
    {
        auto own = [](const QByteArray &b) { return QByteArray(b.constData(), b.size()); };
        QList<Reply> copies;
        for (const Reply &r : replies) {
            Reply c(own(r.bytes), r.delayMs);
            c.later = own(r.later);
            c.laterMs = r.laterMs;
            c.stream = own(r.stream);
            copies.append(c);
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_script = std::move(copies);
    }
    QList<QByteArray> requests() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }
    // Steady-clock microseconds: when each request's first byte was read (never
    // before it arrived), and when the last chunk of each reply began to be written
    // (never after the client could see its end).
    QList<qint64> requestStarts() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requestStarts;
    }
    QList<qint64> replyEnds() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_replyEnds;
    }
    // The device goes away: as when an adapter is pulled.
    void vanish()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_vanishRequested = true;
    }
    void vanishOnNextRequest()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_vanishOnRequest = true;
    }

private:
    static qint64 nowUs()
    {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    void noteReplyEnd()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_replyEnds.append(nowUs());
    }

    void closeMaster()
    {
        if (m_master >= 0)
            ::close(m_master);
        m_master = -1;
        if (m_slaveKeeper >= 0)
            ::close(m_slaveKeeper);
        m_slaveKeeper = -1;
    }

    void run()
    {
        QByteArray pending;
        QByteArray stream;
        auto lastStream = std::chrono::steady_clock::now();
        while (!m_stop) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_vanishRequested) {
                    closeMaster();
                    m_vanishRequested = false;
                }
            }
            if (m_master < 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            pollfd p{m_master, POLLIN, 0};
            // A request is complete when the line has been quiet for 5 ms.
            const int r = ::poll(&p, 1, pending.isEmpty() ? (stream.isEmpty() ? 20 : 5) : 5);
            if (r > 0 && (p.revents & POLLIN)) {
                char buf[256];
                const ssize_t n = ::read(m_master, buf, sizeof buf);
                if (n > 0) {
                    if (pending.isEmpty()) {
                        std::lock_guard<std::mutex> lock(m_mutex);
                        m_requestStarts.append(nowUs());
                    }
                    pending.append(buf, int(n));
                    stream.clear();
                }
                continue;
            }
            if (!stream.isEmpty() &&
                std::chrono::steady_clock::now() - lastStream >= std::chrono::milliseconds(20)) {
                ::write(m_master, stream.constData(), size_t(stream.size()));
                lastStream = std::chrono::steady_clock::now();
            }
            if (pending.isEmpty())
                continue;
            Reply reply;
            bool vanishNow = false;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_requests.append(pending);
                if (!m_script.isEmpty())
                    reply = m_script.takeFirst();
                vanishNow = m_vanishOnRequest;
                m_vanishOnRequest = false;
            }
            pending.clear();
            if (vanishNow) {
                std::lock_guard<std::mutex> lock(m_mutex);
                closeMaster();
                continue;
            }
            if (reply.bytes.isEmpty())
                continue;
            std::this_thread::sleep_for(std::chrono::milliseconds(reply.delayMs));
            noteReplyEnd();
            ::write(m_master, reply.bytes.constData(), size_t(reply.bytes.size()));
            if (!reply.later.isEmpty()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(reply.laterMs));
                noteReplyEnd();
                ::write(m_master, reply.later.constData(), size_t(reply.later.size()));
            }
            stream = reply.stream;
            lastStream = std::chrono::steady_clock::now();
        }
    }

    int m_master = -1;
    int m_slaveKeeper = -1;
    QString m_path;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    QList<Reply> m_script;
    QList<QByteArray> m_requests;
    QList<qint64> m_requestStarts;
    QList<qint64> m_replyEnds;
    bool m_vanishRequested = false;
    bool m_vanishOnRequest = false;
};
