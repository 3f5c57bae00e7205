// Transaction throughput and CPU cost of the library over a pseudo-terminal,
// against a peer that answers at once; and the CPU spent while tries time out.
#include "STDComm.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

QByteArray rtuReply()
{
    QByteArray b = QByteArray::fromHex("01030200C8");
    const uint16_t crc = STDComm::crc16(reinterpret_cast<const uint8_t *>(b.constData()), int(b.size()));
    b.append(char(crc & 0xFF));
    b.append(char(crc >> 8));
    return b;
}

// Answers each complete request at once; silent when told to be.
class InstantPeer
{
public:
    InstantPeer()
    {
        int slave = -1;
        char name[128] = {};
        openpty(&m_master, &slave, name, nullptr, nullptr);
        termios tio{};
        tcgetattr(slave, &tio);
        cfmakeraw(&tio);
        tcsetattr(slave, TCSANOW, &tio);
        m_keep = slave;
        m_path = name;
        m_thread = std::thread([this] { run(); });
    }
    ~InstantPeer()
    {
        m_stop = true;
        m_thread.join();
        close(m_master);
        close(m_keep);
    }
    QByteArray path() const { return m_path; }
    std::atomic<bool> silent{false};

private:
    void run()
    {
        QByteArray pending;
        while (!m_stop) {
            pollfd p{m_master, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0)
                continue;
            char buf[256];
            const ssize_t n = read(m_master, buf, sizeof buf);
            if (n <= 0)
                continue;
            pending.append(buf, int(n));
            QByteArray reply;
            if (pending.startsWith(':') && pending.endsWith("\r\n"))
                reply = ":01030200C832\r\n";
            else if (!pending.startsWith(':') && pending.size() >= 8)
                reply = rtuReply();
            else
                continue;
            pending.clear();
            if (!silent)
                write(m_master, reply.constData(), size_t(reply.size()));
        }
    }
    int m_master = -1;
    int m_keep = -1;
    QByteArray m_path;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
};

void measure(const char *label, int protocol, int count)
{
    InstantPeer peer;
    qputenv("TAVRELCOMM_COM9", peer.path());
    STDComm comm;
    comm.setComMsgCheck(true);
    comm.setEventsCheck(true);
    comm.setTimeOut(300);
    comm.setPort("COM9");
    comm.setBaudRate("38400"); // the shortest silent intervals and gaps the library knows
    comm.setDataBit("8");
    comm.setPality("NONE");
    comm.setSelectProtocol(int16_t(protocol));
    if (!comm.PortOpen()) {
        std::printf("%s: port did not open\n", label);
        return;
    }
    int good = 0;
    QElapsedTimer wall;
    wall.start();
    const double cpu0 = threadCpuSeconds();
    for (int i = 0; i < count; ++i) {
        comm.RecvBufClear();
        good += comm.RWcomm("01", "", "03", "00010001", "", 1).size() > 4;
    }
    const double cpu = threadCpuSeconds() - cpu0;
    const double seconds = wall.nsecsElapsed() / 1e9;
    std::printf("%-22s %5d transactions (%d good): %8.1f per second, %.4f CPU s per 1000\n", label, count, good,
                count / seconds, cpu * 1000.0 / count);

    if (protocol == 3) {
        peer.silent = true;
        const double t0 = threadCpuSeconds();
        wall.restart();
        comm.RWcomm("01", "", "03", "00010001", "", 20);
        std::printf("%-22s 20 tries timed out in %.2f s wall, %.4f CPU s\n", "silent peer (300 ms)",
                    wall.nsecsElapsed() / 1e9, threadCpuSeconds() - t0);
    }
    comm.PortClose();
}

} // namespace

int main()
{
    // Modbus RTU waits its silent intervals (4 ms at 38400 baud) around each exchange,
    // so its rate is bound by them, not by the library's own work.
    measure("Modbus ASCII read", 2, 2000);
    measure("Modbus RTU read", 3, 300);
    return 0;
}
