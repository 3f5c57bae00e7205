// A controller on the master side of a pseudo-terminal that answers reads in Modbus
// ASCII, Modbus RTU or Trivolan, paced like a 9600 baud line (10 bits a character: each
// reply is complete no sooner than the request's and its own characters take), and
// misbehaves as a plan says: late, silent, busy, queueing, junk before a reply, another
// station answering, a reply cut short, a reply sent twice. Every reply names the request
// it answers in its value (station, register and the request's number, see valueFor), so
// a reply taken for the wrong request shows, a stale reply of the same register too.
#pragma once

#include "PtyPeer.h"

#include <QByteArray>
#include <QList>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <map>
#include <mutex>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

class MisbehavingPeer
{
public:
    enum Framing { Ascii, Rtu, Trivolan };

    struct Request
    {
        int number = 0; // counted from 0 in the order received
        int station = 0;
        int reg = 0;
    };
    // What the controller does with one request.
    struct Plan
    {
        bool answer = true;
        int delayMs = 0;         // on top of the line time
        int station = -1;        // the station the reply names; -1: the request's
        QByteArray before;       // sent just ahead of the reply (junk, a cut frame)
        bool strayFirst = false; // another station's reply to the same register comes first
        bool cut = false;        // only the first half of the reply, then nothing
        int repeatMs = -1;       // the reply once more, this long after it; -1: once
    };
    using Planner = std::function<Plan(const Request &)>;

    static constexpr int64_t charUs = 10 * 1000000 / 9600;
    // Station, register and request number, four bits, four bits and eight.
    static int valueFor(int station, int reg, int number)
    {
        return (station & 0xF) << 12 | (reg & 0xF) << 8 | (number & 0xFF);
    }
    // Whether value answers a read of reg at station by one of the requests numbered
    // from first to before last.
    static bool answers(int value, int station, int reg, int first, int last)
    {
        if (value < 0 || value >> 12 != (station & 0xF) || (value >> 8 & 0xF) != (reg & 0xF))
            return false;
        for (int n = first; n < last; ++n) {
            if ((n & 0xFF) == (value & 0xFF))
                return true;
        }
        return false;
    }

    MisbehavingPeer(Framing framing, Planner planner, bool queueing = false, bool busyIgnores = false)
        : m_framing(framing), m_planner(std::move(planner)), m_queueing(queueing), m_busyIgnores(busyIgnores)
    {
        m_path = openRawPty(&m_master, &m_slaveKeeper);
        m_thread = std::thread([this] { run(); });
    }
    ~MisbehavingPeer()
    {
        m_stop = true;
        m_thread.join();
        if (m_master >= 0)
            ::close(m_master);
        if (m_slaveKeeper >= 0)
            ::close(m_slaveKeeper);
    }
    QString path() const { return m_path; }
    int requestsSeen() const { return m_seen; }

    static QByteArray readReply(Framing framing, int station, int reg, int value)
    {
        Q_UNUSED(reg);
        if (framing == Trivolan) {
            QByteArray out = "%" + QByteArray::number(station).rightJustified(2, '0') + "$RD" +
                             hex2(value & 0xFF) + hex2(value >> 8);
            return out + hex2(bcc(out)) + "\r";
        }
        QByteArray pdu;
        pdu.append(char(station)).append(char(3)).append(char(2));
        pdu.append(char(value >> 8)).append(char(value & 0xFF));
        if (framing == Rtu) {
            const uint16_t c = crc(pdu);
            return pdu.append(char(c & 0xFF)).append(char(c >> 8));
        }
        int sum = 0;
        for (char b : pdu)
            sum += uint8_t(b);
        return ":" + pdu.toHex().toUpper() + hex2((256 - sum % 256) % 256) + "\r\n";
    }

private:
    static QByteArray hex2(int v)
    {
        return QByteArray::number(v & 0xFF, 16).rightJustified(2, '0').toUpper();
    }
    static int bcc(const QByteArray &b)
    {
        int x = 0;
        for (char c : b)
            x ^= uint8_t(c);
        return x;
    }
    static uint16_t crc(const QByteArray &b)
    {
        uint16_t c = 0xFFFF;
        for (char ch : b) {
            c ^= uint8_t(ch);
            for (int i = 0; i < 8; ++i)
                c = (c & 1) ? uint16_t((c >> 1) ^ 0xA001) : uint16_t(c >> 1);
        }
        return c;
    }
    static int64_t nowUs()
    {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    // Cuts one request off the front of the buffer; false when none is whole yet.
    bool cut(QByteArray &buffer, Request *r)
    {
        if (m_framing == Rtu) {
            if (buffer.size() < 8)
                return false;
            const QByteArray f = buffer.left(8);
            buffer.remove(0, 8);
            r->station = uint8_t(f.at(0));
            r->reg = uint8_t(f.at(2)) << 8 | uint8_t(f.at(3));
            return true;
        }
        const char end = m_framing == Ascii ? '\n' : '\r';
        const int at = buffer.indexOf(end);
        if (at < 0)
            return false;
        const QByteArray f = buffer.left(at + 1);
        buffer.remove(0, at + 1);
        bool ok = false;
        if (m_framing == Ascii) {
            r->station = f.mid(1, 2).toInt(&ok, 16);
            r->reg = f.mid(5, 4).toInt(&ok, 16);
        } else {
            const int hash = f.indexOf('#');
            r->station = f.mid(1, hash - 1).toInt(&ok);
            r->reg = (f.mid(hash + 4, 5).toInt(&ok) - 100) / 2;
        }
        m_requestChars = int(f.size());
        return true;
    }

    void run()
    {
        QByteArray buffer;
        std::multimap<int64_t, QByteArray> schedule;
        int64_t lastDue = 0;
        while (!m_stop) {
            int64_t now = nowUs();
            while (!schedule.empty() && schedule.begin()->first <= now) {
                const QByteArray &bytes = schedule.begin()->second;
                (void)::write(m_master, bytes.constData(), size_t(bytes.size()));
                schedule.erase(schedule.begin());
            }
            int waitMs = 5;
            if (!schedule.empty())
                waitMs =
                    int(std::min<int64_t>(5, std::max<int64_t>(0, (schedule.begin()->first - now) / 1000)));
            pollfd p{m_master, POLLIN, 0};
            if (::poll(&p, 1, waitMs) > 0 && (p.revents & POLLIN)) {
                char chunk[256];
                const ssize_t n = ::read(m_master, chunk, sizeof chunk);
                if (n > 0)
                    buffer.append(chunk, int(n));
            }
            now = nowUs();
            Request r;
            while (cut(buffer, &r)) {
                r.number = m_seen++;
                if (m_busyIgnores && !schedule.empty())
                    continue; // still busy with a reply: the request goes unheard
                const Plan plan = m_planner(r);
                if (!plan.answer)
                    continue;
                const int station = plan.station >= 0 ? plan.station : r.station;
                QByteArray reply = readReply(m_framing, station, r.reg, valueFor(station, r.reg, r.number));
                const int requestChars = m_framing == Rtu ? 8 : m_requestChars;
                int64_t due = now + charUs * requestChars + 1000 * int64_t(plan.delayMs);
                if (m_queueing)
                    due = std::max(due, lastDue + 1000 * int64_t(plan.delayMs));
                if (plan.strayFirst) {
                    const int other = station + 1;
                    const QByteArray stray =
                        readReply(m_framing, other, r.reg, valueFor(other, r.reg, r.number));
                    due += charUs * stray.size();
                    schedule.emplace(due, stray);
                }
                if (plan.cut)
                    reply.truncate(reply.size() / 2);
                due += charUs * (plan.before.size() + reply.size());
                schedule.emplace(due, plan.before + reply);
                if (plan.repeatMs >= 0)
                    schedule.emplace(due + 1000 * int64_t(plan.repeatMs), reply);
                lastDue = due;
            }
        }
    }

    Framing m_framing;
    Planner m_planner;
    bool m_queueing;
    bool m_busyIgnores;
    int m_master = -1;
    int m_slaveKeeper = -1;
    QString m_path;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_seen{0};
    int m_requestChars = 17;
};
