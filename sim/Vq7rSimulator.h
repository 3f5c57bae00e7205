// A simulated VQ7R controller answering on a pseudo-terminal.
//
// The simulator owns the master side; a client opens slavePath(). It serves from its
// own thread (poll() on the master), so a test can block in a synchronous
// transaction on the same process. Every frame received and every reply sent is
// recorded for tests to assert sequences; the record keeps the latest
// Config::exchangeRecordLimit of them.
#pragma once

#include "Vq7rController.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace vq7rsim {

struct Exchange
{
    qint64 atMs = 0; // since start()
    Framing framing = Framing::Unframed;
    QByteArray request;
    QByteArray reply; // empty: nothing was sent
    QString note;     // why nothing was sent, or which fault shaped the reply
};

class Simulator
{
public:
    explicit Simulator(const Config &config = Config());
    ~Simulator();
    Simulator(const Simulator &) = delete;
    Simulator &operator=(const Simulator &) = delete;

    // Creates the pseudo-terminal and starts serving. False with a reason on failure.
    bool start(QString *error = nullptr);
    void stop();
    QString slavePath() const { return m_slavePath; }
    bool isServing() const;
    // The device goes away: the master is closed and serving ends.
    void vanish();
    // Called on the serving thread after the device has vanished by a fault.
    void setVanishHandler(std::function<void()> handler);
    // Called on the serving thread for every exchange recorded.
    void setExchangeHandler(std::function<void(const Exchange &)> handler);

    // The latest exchanges since clearExchanges(), oldest first.
    QList<Exchange> exchanges() const;
    void clearExchanges();
    // Blocks until at least `count` exchanges have been recorded since clearExchanges()
    // (older ones may have left the record) or timeoutMs has passed.
    bool waitForExchanges(int count, int timeoutMs) const;

    // Runs f on the controller with the simulator's lock held.
    template <class F> auto withController(F f)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return f(m_controller);
    }

    int addFault(const Fault &fault);
    // Also ends a stream that a fault started.
    void clearFaults();
    void setKeyOperation(bool on);
    int16_t registerValue(uint16_t reg);
    void setRegisterValue(uint16_t reg, int16_t value);
    int16_t specialValue(Special which);
    void setSpecialValue(Special which, int16_t value);
    bool isUnlocked();
    uint16_t unlockWord();

private:
    void serve();
    bool lineMatches(QString *actual) const;
    bool sleepUnlessStopped(int ms);
    // Sleeps until the monotonic clock reads untilUs (microseconds); false when a stop or
    // vanish is asked for meanwhile.
    bool sleepUntilUnlessStopped(qint64 untilUs);
    void record(Exchange exchange);
    void send(const QByteArray &bytes);
    void closeDevice();
    // Microseconds that n characters take on the line (start bit, data bits, parity, stop bits).
    qint64 lineUs(int characters) const;

    Config m_config;
    Controller m_controller;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_recorded;
    QList<Exchange> m_exchanges;
    QByteArray m_stream; // sent every kStreamMs while not empty
    qint64 m_recordedCount = 0; // since clearExchanges()
    std::function<void()> m_vanishHandler;
    std::function<void(const Exchange &)> m_exchangeHandler;
    std::thread m_thread;
    int m_master = -1;
    int m_slave = -1; // held open so the master never sees a hang-up between clients
    int m_wake[2] = {-1, -1};
    bool m_stopping = false;
    bool m_vanishRequested = false;
    bool m_serving = false;
    QString m_slavePath;
    qint64 m_startMs = 0;
};

} // namespace vq7rsim
