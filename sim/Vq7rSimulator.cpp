#include "Vq7rSimulator.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <termios.h>
#include <unistd.h>

namespace vq7rsim {

namespace {

// Time after which an unfinished frame is given up: 3.5 characters for RTU (at
// least a few milliseconds, as a pty hands a write over in one go), longer for
// the text framings.
constexpr int kRtuGapMinMs = 5;
constexpr int kTextGapMs = 1000;
constexpr int kProcessTickMs = 100;
constexpr int kStreamMs = 20;
// The end of a timed wait (a paced or delayed reply) is waited awake for this long.
constexpr qint64 kSpinUs = 300;

qint64 nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

qint64 nowUs()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

speed_t speedConstant(int baud)
{
    switch (baud) {
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    default:
        return B0;
    }
}

int baudOf(speed_t speed)
{
    for (int baud : {2400, 4800, 9600, 19200, 38400})
        if (speedConstant(baud) == speed)
            return baud;
    return 0;
}

} // namespace

Simulator::Simulator(const Config &config) : m_config(config), m_controller(config) {}

Simulator::~Simulator()
{
    stop();
}

bool Simulator::start(QString *error)
{
    auto fail = [&](const char *what) {
        if (error)
            *error =
                QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(strerror(errno)));
        closeDevice();
        return false;
    };
    if (m_thread.joinable())
        return true;
    if (m_config.unlockWord < 0)
        m_controller.setUnlockWord(unlockWordFromProgramSettings());
    m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0)
        return fail("posix_openpt");
    if (grantpt(m_master) != 0 || unlockpt(m_master) != 0)
        return fail("unlockpt");
    char name[128];
    if (ptsname_r(m_master, name, sizeof name) != 0)
        return fail("ptsname");
    m_slavePath = QString::fromLocal8Bit(name);
    m_slave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_slave < 0)
        return fail("open slave");
    // Raw, at the configured speed, until a client sets its own line.
    termios t{};
    tcgetattr(m_slave, &t);
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    if (m_config.stopBits == 2)
        t.c_cflag |= CSTOPB;
    cfsetspeed(&t, speedConstant(m_config.speed));
    tcsetattr(m_slave, TCSANOW, &t);
    fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
    if (pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0)
        return fail("pipe");
    m_stopping = false;
    m_vanishRequested = false;
    m_serving = true;
    m_startMs = nowMs();
    m_thread = std::thread([this] { serve(); });
    return true;
}

void Simulator::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    if (m_wake[1] >= 0) {
        const char c = 's';
        [[maybe_unused]] auto n = ::write(m_wake[1], &c, 1);
    }
    if (m_thread.joinable())
        m_thread.join();
    closeDevice();
    for (int &fd : m_wake) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

void Simulator::closeDevice()
{
    if (m_master >= 0)
        ::close(m_master);
    if (m_slave >= 0)
        ::close(m_slave);
    m_master = m_slave = -1;
}

bool Simulator::isServing() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_serving;
}

void Simulator::vanish()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_vanishRequested = true;
    }
    if (m_wake[1] >= 0) {
        const char c = 'v';
        [[maybe_unused]] auto n = ::write(m_wake[1], &c, 1);
    }
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

void Simulator::setVanishHandler(std::function<void()> handler)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_vanishHandler = std::move(handler);
}

void Simulator::setExchangeHandler(std::function<void(const Exchange &)> handler)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_exchangeHandler = std::move(handler);
}

QList<Exchange> Simulator::exchanges() const
{
    // Copies that share nothing with the record. A shared list is copied element by element
    // at the caller's first non-const use (begin() of a range-for), outside the lock, while
    // the serving thread may be moving those elements; and a shared buffer may be let go
    // last by the serving thread inside Qt, where nothing orders that before the caller
    // frees it.
    std::lock_guard<std::mutex> lock(m_mutex);
    QList<Exchange> copy;
    copy.reserve(m_exchanges.size());
    for (const Exchange &e : m_exchanges)
        copy.append(Exchange{e.atMs, e.framing, QByteArray(e.request.constData(), e.request.size()),
                             QByteArray(e.reply.constData(), e.reply.size()),
                             QString(e.note.constData(), e.note.size())});
    return copy;
}

void Simulator::clearExchanges()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_exchanges.clear();
    m_recordedCount = 0;
}

bool Simulator::waitForExchanges(int count, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_recorded.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                               [&] { return m_recordedCount >= count; });
}

int Simulator::addFault(const Fault &fault)
{
    return withController([&](Controller &c) { return c.addFault(fault); });
}

void Simulator::clearFaults()
{
    withController([this](Controller &c) {
        c.clearFaults();
        m_stream.clear();
    });
}

void Simulator::setKeyOperation(bool on)
{
    withController([on](Controller &c) { c.setKeyOperation(on); });
}

int16_t Simulator::registerValue(uint16_t reg)
{
    return withController([reg](Controller &c) { return c.registerValue(reg); });
}

void Simulator::setRegisterValue(uint16_t reg, int16_t value)
{
    withController([=](Controller &c) { c.setRegisterValue(reg, value); });
}

int16_t Simulator::specialValue(Special which)
{
    return withController([which](Controller &c) { return c.specialValue(which); });
}

void Simulator::setSpecialValue(Special which, int16_t value)
{
    withController([=](Controller &c) { c.setSpecialValue(which, value); });
}

bool Simulator::isUnlocked()
{
    return withController([](Controller &c) { return c.isUnlocked(); });
}

uint16_t Simulator::unlockWord()
{
    return withController([](Controller &c) { return c.unlockWord(); });
}

bool Simulator::lineMatches(QString *actual) const
{
    // The master reports the slave's termios: what the client set its port to.
    termios t{};
    if (tcgetattr(m_master, &t) != 0)
        return true;
    const int baud = baudOf(cfgetospeed(&t));
    const int stopBits = (t.c_cflag & CSTOPB) ? 2 : 1;
    *actual = QStringLiteral("line %1 baud, %2 stop bits").arg(baud).arg(stopBits);
    return baud == m_config.speed && stopBits == m_config.stopBits;
}

qint64 Simulator::lineUs(int characters) const
{
    const qint64 bits = 1 + m_config.dataBits + (m_config.parity == Parity::None ? 0 : 1) + m_config.stopBits;
    return (characters * bits * 1000000 + m_config.speed / 2) / m_config.speed;
}

bool Simulator::sleepUntilUnlessStopped(qint64 untilUs)
{
    for (;;) {
        const qint64 left = untilUs - nowUs();
        if (left <= 0)
            return true;
        if (left <= kSpinUs) {
            // A wake-up from a sleep comes some 100 us late on a busy or virtual machine
            // (more under load): the last stretch is waited awake, so that a reply leaves
            // when its line time is up.
            while (nowUs() < untilUs) {
            }
            return true;
        }
        pollfd p{m_wake[0], POLLIN, 0};
        const qint64 sleep = left - kSpinUs;
        const timespec limit{time_t(sleep / 1000000), long(sleep % 1000000) * 1000};
        if (::ppoll(&p, 1, &limit, nullptr) > 0)
            return false; // stop or vanish wanted; the serving loop reads the pipe
    }
}

bool Simulator::sleepUnlessStopped(int ms)
{
    return sleepUntilUnlessStopped(nowUs() + qint64(ms) * 1000);
}

void Simulator::record(Exchange exchange)
{
    exchange.atMs = nowMs() - m_startMs;
    std::function<void(const Exchange &)> handler;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_exchanges.append(exchange);
        ++m_recordedCount;
        while (m_exchanges.size() > std::max(1, m_config.exchangeRecordLimit))
            m_exchanges.removeFirst();
        handler = m_exchangeHandler;
    }
    m_recorded.notify_all();
    if (handler)
        handler(exchange);
}

void Simulator::send(const QByteArray &bytes)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            // Nobody is reading the slave: wait a little, then give the reply up.
            pollfd p{m_master, POLLOUT, 0};
            if (::poll(&p, 1, 200) > 0)
                continue;
        }
        return;
    }
}

void Simulator::serve()
{
#ifdef __linux__
    // A reply paced to the line leaves when its time is up, not up to the default timer
    // slack later.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
#endif
    QByteArray buffer, dropped;
    qint64 lastTick = nowMs(), lastStream = 0;
    qint64 lastByteUs = 0, lastSentUs = 0;
    const bool rtu = m_config.protocol == Protocol::ModbusRtu;
    const int gapMs = rtu ? std::max<int>(kRtuGapMinMs, int((lineUs(4) * 7 / 8 + 999) / 1000)) : kTextGapMs;
    bool vanished = false;

    auto flushDropped = [&] {
        if (!dropped.isEmpty()) {
            record(Exchange{0, Framing::Unframed, dropped, {}, QStringLiteral("no frame")});
            dropped.clear();
        }
    };

    for (;;) {
        const qint64 now = nowMs();
        int timeout = int(std::max<qint64>(0, lastTick + kProcessTickMs - now));
        if (!buffer.isEmpty())
            timeout = int(std::min<qint64>(timeout, std::max<qint64>(0, lastByteUs / 1000 + gapMs - now)));
        QByteArray stream;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            stream = m_stream;
        }
        if (!stream.isEmpty())
            timeout = int(std::min<qint64>(timeout, std::max<qint64>(0, lastStream + kStreamMs - now)));
        pollfd fds[2] = {{m_wake[0], POLLIN, 0}, {m_master, POLLIN, 0}};
        const int ready = ::poll(fds, 2, timeout);
        if (ready < 0 && errno != EINTR)
            break;

        if (fds[0].revents & POLLIN) {
            char sink[16];
            while (::read(m_wake[0], sink, sizeof sink) > 0) {
            }
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stopping)
                break;
            if (m_vanishRequested) {
                vanished = true;
                break;
            }
        }

        if (fds[1].revents & POLLIN) {
            char chunk[512];
            const ssize_t n = ::read(m_master, chunk, sizeof chunk);
            if (n > 0) {
                buffer.append(chunk, int(n));
                lastByteUs = nowUs();
            }
        } else if (fds[1].revents & (POLLHUP | POLLERR)) {
            // Should not happen while the simulator holds the slave open; never spin on it.
            sleepUnlessStopped(50);
        }

        Framing framing;
        QByteArray frame;
        while (!vanished && cutFrame(m_config.protocol, buffer, &framing, &frame, &dropped)) {
            flushDropped();
            QString line;
            const bool lineOk = lineMatches(&line);
            Outcome out =
                withController([&](Controller &c) { return c.handleFrame(framing, frame, lineOk); });
            if (!lineOk)
                out.note += QLatin1Char(' ') + line;
            record(Exchange{0, framing, frame, out.reply, out.note.trimmed()});
            if (out.vanish) {
                vanished = true;
                break;
            }
            if (out.reply.isEmpty())
                continue;
            // Delay and line time count from the request's last character, or from the
            // previous reply when several requests came in one go.
            qint64 waitUs = qint64(out.delayMs) * 1000;
            if (m_config.pace)
                waitUs += lineUs(int(out.reply.size()));
            if (m_config.paceRequest)
                waitUs += lineUs(int(frame.size()));
            if (waitUs > 0 && !sleepUntilUnlessStopped(std::max(lastByteUs, lastSentUs) + waitUs))
                break;
            send(out.reply);
            lastSentUs = nowUs();
            if (!out.stream.isEmpty()) {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_stream = out.stream;
                stream = out.stream;
                lastStream = nowMs();
            }
        }
        if (vanished)
            break;
        if (!buffer.isEmpty() && nowMs() - lastByteUs / 1000 >= gapMs) {
            dropped.append(buffer);
            buffer.clear();
        }
        if (buffer.isEmpty())
            flushDropped();
        if (!stream.isEmpty() && nowMs() - lastStream >= kStreamMs) {
            send(stream);
            lastStream = nowMs();
        }

        const qint64 t = nowMs();
        if (t - lastTick >= kProcessTickMs) {
            const int elapsed = int(t - lastTick);
            lastTick = t;
            withController([elapsed](Controller &c) { c.advance(elapsed); });
        }
    }

    std::function<void()> handler;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_serving = false;
        if (vanished) {
            // Closing the master is what a client sees as the device going away.
            if (m_master >= 0)
                ::close(m_master);
            if (m_slave >= 0)
                ::close(m_slave);
            m_master = m_slave = -1;
            handler = m_vanishHandler;
        }
    }
    if (vanished && handler)
        handler();
}

} // namespace vq7rsim
