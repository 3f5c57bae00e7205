// The serial port on POSIX systems: plain termios and poll(). Chosen over
// QSerialPort because the protocol needs blocking waits with exact deadlines,
// its own detection of a vanished device, and tolerance of pseudo-terminals,
// which refuse 7 data bits and parity.
#include "SerialPortLayer.h"

#include <QProcessEnvironment>
#include <QSettings>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <vector>

QString tavrelDevicePathForPort(int number)
{
    const QString key = QStringLiteral("COM%1").arg(number);
    const QString fromEnv = qEnvironmentVariable(("TAVRELCOMM_" + key).toLatin1().constData());
    if (!fromEnv.isEmpty())
        return fromEnv;
    const QSettings settings(QStringLiteral("Tavrel"), QStringLiteral("TavrelComm12"));
    const QString fromSettings = settings.value(QStringLiteral("Ports/") + key).toString();
    if (!fromSettings.isEmpty())
        return fromSettings;
#ifdef Q_OS_WIN
    return key;
#else
    return QStringLiteral("/dev/ttyS%1").arg(number - 1);
#endif
}

namespace {

speed_t speedFor(int baud)
{
    switch (baud) {
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return B9600;
    }
}

class PosixSerialPort final : public SerialPortLayer
{
public:
    ~PosixSerialPort() override { close(); }

    void setCommPort(int number) override { m_number = number; }
    int commPort() const override { return m_number; }
    void setSettings(const LineSettings &settings) override
    {
        m_settings = settings;
        if (m_fd >= 0)
            applySettings();
    }
    void setHandshaking(Handshake handshake) override
    {
        m_handshake = handshake;
        if (m_fd >= 0)
            applySettings();
    }
    Handshake handshaking() const override { return m_handshake; }

    bool open() override
    {
        close();
        if (m_number <= 0) {
            m_error = QStringLiteral("no port number");
            return false;
        }
        const QByteArray path = tavrelDevicePathForPort(m_number).toLocal8Bit();
        const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            m_error = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        termios tio{};
        if (::tcgetattr(fd, &tio) != 0) {
            m_error = QString::fromLocal8Bit(std::strerror(errno));
            ::close(fd);
            return false;
        }
        // Exclusive use, as the port belongs to one client at a time.
        if (::ioctl(fd, TIOCEXCL) != 0 && errno == EBUSY) {
            m_error = QStringLiteral("port busy");
            ::close(fd);
            return false;
        }
        m_fd = fd;
        m_vanished = false;
        discardBuffer();
        if (!applySettings()) {
            close();
            return false;
        }
        return true;
    }

    void close() override
    {
        if (m_fd >= 0) {
            ::ioctl(m_fd, TIOCNXCL); // exclusivity outlives the descriptor otherwise
            ::close(m_fd);
        }
        m_fd = -1;
        m_open = false;
        m_vanished = false;
        discardBuffer();
    }

    bool isOpen() const override { return m_open; }
    bool vanished() const override { return m_vanished; }
    QString errorString() const override { return m_error; }

    bool ctsHolding() const override
    {
        if (m_fd < 0)
            return !m_vanished && m_open;
        int lines = 0;
        if (::ioctl(m_fd, TIOCMGET, &lines) != 0)
            return true; // no modem lines to report (a pseudo-terminal)
        return (lines & TIOCM_CTS) != 0;
    }

    intptr_t commId() const override { return m_fd; }

    int inBufferCount() override
    {
        int held = 0;
        if (m_fd >= 0 && ::ioctl(m_fd, FIONREAD, &held) != 0)
            held = 0;
        return buffered() + held;
    }

    int takeByte() override
    {
        if (buffered() == 0)
            return -1;
        return uint8_t(m_pending[size_t(m_head++)]);
    }

    int outBufferCount() override
    {
        if (m_fd < 0)
            return 0;
        int count = 0;
        if (::ioctl(m_fd, TIOCOUTQ, &count) != 0)
            return 0;
        return count;
    }

    void clearInput() override
    {
        // The flush leaves nothing to read; only a device that refuses it is read empty.
        if (m_fd >= 0 && ::tcflush(m_fd, TCIFLUSH) != 0)
            drainDevice();
        discardBuffer();
    }

    void clearOutput() override
    {
        if (m_fd >= 0)
            ::tcflush(m_fd, TCOFLUSH);
    }

    QByteArray read(int maxBytes) override
    {
        if (maxBytes <= 0 || buffered() < maxBytes)
            drainDevice();
        const int n = maxBytes <= 0 ? buffered() : std::min(maxBytes, buffered());
        QByteArray out(m_pending.data() + m_head, n);
        m_head += n;
        return out;
    }

    bool write(const QByteArray &bytes) override
    {
        if (m_fd < 0)
            return false;
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(m_fd, bytes.constData() + done, size_t(bytes.size() - done));
            if (n > 0) {
                done += n;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno == EAGAIN) {
                pollfd p{m_fd, POLLOUT, 0};
                if (::poll(&p, 1, 1000) > 0 && !(p.revents & (POLLHUP | POLLERR | POLLNVAL)))
                    continue;
            }
            markVanished();
            return false;
        }
        return true;
    }

    bool waitForInput(int timeoutMs) override
    {
        if (buffered() != 0)
            return true;
        if (m_fd < 0)
            return false;
        pollfd p[2] = {{m_fd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        int r;
        do {
            r = ::poll(p, m_wakeFd >= 0 ? 2 : 1, std::max(0, timeoutMs));
        } while (r < 0 && errno == EINTR);
        if (r <= 0 || p[0].revents == 0)
            return false;
        // One read takes what has arrived; more than the chunk waits for the next call.
        fetchChunk();
        return buffered() != 0;
    }

    bool waitForInputMicros(int64_t timeoutUs) override
    {
        if (buffered() != 0)
            return true;
        if (m_fd < 0)
            return false;
        pollfd p[2] = {{m_fd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        const int64_t left = std::max<int64_t>(timeoutUs, 0);
        const timespec limit{time_t(left / 1000000), long(left % 1000000) * 1000};
        int r;
        do {
            r = ::ppoll(p, m_wakeFd >= 0 ? 2 : 1, &limit, nullptr);
        } while (r < 0 && errno == EINTR);
        if (r <= 0 || p[0].revents == 0)
            return false;
        fetchChunk();
        return buffered() != 0;
    }

    bool setWakeDescriptor(int fd) override
    {
        m_wakeFd = fd;
        return true;
    }

    bool waitForOutputDrained(int timeoutMs) override
    {
        int waited = 0;
        while (outBufferCount() > 0) {
            if (waited >= timeoutMs)
                return false;
            ::poll(nullptr, 0, 5);
            waited += 5;
        }
        return true;
    }

private:
    bool applySettings()
    {
        termios tio{};
        if (::tcgetattr(m_fd, &tio) != 0) {
            m_error = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        ::cfmakeraw(&tio);
        tio.c_cflag |= CLOCAL | CREAD;
        tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
        tio.c_cflag |= m_settings.dataBits == 7 ? CS7 : CS8;
        if (m_settings.parity == 'E')
            tio.c_cflag |= PARENB;
        else if (m_settings.parity == 'O')
            tio.c_cflag |= PARENB | PARODD;
        if (m_settings.stopBits == 2)
            tio.c_cflag |= CSTOPB;
        if (m_handshake == RtsCts || m_handshake == RtsCtsXonXoff)
            tio.c_cflag |= CRTSCTS;
        tio.c_iflag &= ~(IXON | IXOFF | IXANY);
        if (m_handshake == XonXoff || m_handshake == RtsCtsXonXoff)
            tio.c_iflag |= IXON | IXOFF;
        // VMIN 1 with a non-blocking descriptor: an empty read says EAGAIN and a
        // read of 0 can only mean the line hung up.
        tio.c_cc[VMIN] = 1;
        tio.c_cc[VTIME] = 0;
        const speed_t speed = speedFor(m_settings.baud);
        ::cfsetispeed(&tio, speed);
        ::cfsetospeed(&tio, speed);
        if (::tcsetattr(m_fd, TCSANOW, &tio) != 0) {
            // A pseudo-terminal refuses 7 data bits and parity; it moves whole
            // bytes anyway, so take 8N1 with the rest of the settings.
            tio.c_cflag &= ~(CSIZE | PARENB | PARODD);
            tio.c_cflag |= CS8;
            if (::tcsetattr(m_fd, TCSANOW, &tio) != 0 && errno != EINVAL) {
                m_error = QString::fromLocal8Bit(std::strerror(errno));
                return false;
            }
        }
        m_open = true;
        return true;
    }

    int buffered() const { return m_size - m_head; }

    void discardBuffer()
    {
        m_size = 0; // the storage stays for the next reply
        m_head = 0;
    }

    // One read() of what the device holds into the buffer. False when nothing came;
    // a read of 0 or EIO means the device has gone away.
    bool fetchChunk()
    {
        if (m_fd < 0)
            return false;
        if (m_head == m_size)
            discardBuffer();
        // Read straight into the buffer's free end, which only grows when a chunk finds
        // less room than it may bring.
        constexpr int chunk = 512;
        if (int(m_pending.size()) - m_size < chunk)
            m_pending.resize(size_t(m_size + chunk));
        for (;;) {
            const ssize_t n = ::read(m_fd, m_pending.data() + m_size, chunk);
            if (n > 0) {
                m_size += int(n);
                return true;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno == EAGAIN)
                return false;
            markVanished();
            return false;
        }
    }

    // Moves everything the device holds into the buffer.
    void drainDevice()
    {
        while (fetchChunk()) {
        }
    }

    void markVanished()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        m_vanished = true;
    }

    int m_number = 1;
    int m_fd = -1;
    int m_wakeFd = -1; // the operator's stop: readable once asked for
    bool m_open = false;
    bool m_vanished = false;
    LineSettings m_settings;
    Handshake m_handshake = NoHandshake;
    // Received bytes are m_pending[0, m_size); those before m_head have been handed out.
    std::vector<char> m_pending;
    int m_size = 0;
    int m_head = 0;
    QString m_error;
};

} // namespace

std::unique_ptr<SerialPortLayer> createSystemSerialPort() { return std::make_unique<PosixSerialPort>(); }
