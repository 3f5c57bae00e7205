// Transaction throughput and CPU cost of the library over a pseudo-terminal,
// against a peer that answers at once; the CPU spent while tries time out; and the
// CPU per Modbus RTU read against the simulated controller answering in line time,
// side by side with a small libmodbus master on the same simulator. Prints, asserts
// nothing.
#include "ForwardingPort.h"
#include "STDComm.h"
#include "SerialPortLayer.h"
#include "Vq7rSimulator.h"

#ifdef HAVE_LIBMODBUS
#include <modbus.h>
#endif

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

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

// CPU of the calling thread (user and system), from getrusage.
double rusageThreadSeconds()
{
    rusage r{};
    getrusage(RUSAGE_THREAD, &r);
    return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
           double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

struct PacedFigures
{
    double cpuUs = 0;
    double wallMs = 0;
    int good = 0;
};

// The simulated controller in Modbus RTU, 8N1 (what both masters can set on a pty),
// its replies waiting the request's line time and then taking their own, to the
// microsecond.
std::unique_ptr<vq7rsim::Simulator> pacedRtuSimulator(int baud)
{
    vq7rsim::Config config;
    config.protocol = vq7rsim::Protocol::ModbusRtu;
    config.speed = baud;
    config.dataBits = 8;
    config.parity = vq7rsim::Parity::None;
    config.pace = true;
    config.paceRequest = true;
    config.processRunning = false;
    auto sim = std::make_unique<vq7rsim::Simulator>(config);
    QString why;
    if (!sim->start(&why)) {
        std::fprintf(stderr, "simulator: %s\n", qPrintable(why));
        return nullptr;
    }
    return sim;
}

// The system's port with the CPU of the calling thread tallied per operation: where a
// transaction's CPU goes, system call by system call and wake-up by wake-up.
class TallyPort final : public ForwardingPort
{
public:
    enum Op { ClearInput, ClearOutput, WaitBeforeSend, Write, WaitForReply, InputCount, OpCount };
    struct Tally
    {
        int calls = 0;
        double cpuUs = 0;
    };
    static const char *name(int op)
    {
        static const char *names[] = {"clear input (tcflush)",
                                      "clear output (tcflush)",
                                      "wait before the send (ppoll, wake-up)",
                                      "write the request",
                                      "wait for the reply, read it (poll, wake-up, read)",
                                      "input count (ioctl)"};
        return names[op];
    }

    Tally tally[OpCount];

    int inBufferCount() override { return timed(InputCount, [&] { return port().inBufferCount(); }); }
    void clearInput() override { timed(ClearInput, [&] { port().clearInput(); return 0; }); }
    void clearOutput() override { timed(ClearOutput, [&] { port().clearOutput(); return 0; }); }
    bool write(const QByteArray &bytes) override { return timed(Write, [&] { return port().write(bytes); }); }
    bool waitForInput(int timeoutMs) override
    {
        return timed(WaitForReply, [&] { return port().waitForInput(timeoutMs); });
    }
    bool waitForInputMicros(int64_t timeoutUs) override
    {
        return timed(WaitBeforeSend, [&] { return port().waitForInputMicros(timeoutUs); });
    }

private:
    template <class F> auto timed(Op op, F f) -> decltype(f())
    {
        const double t0 = threadCpuSeconds();
        const auto result = f();
        tally[op].cpuUs += (threadCpuSeconds() - t0) * 1e6;
        ++tally[op].calls;
        return result;
    }
};

// Reads of one register through TavrelComm12 on the simulator's device, as the program
// makes them. tally: when given, the port tallies its operations there. withStop: the
// operator's stop installed around every read, as the program does.
PacedFigures pacedLibrary(const QByteArray &device, int baud, int count, TallyPort::Tally *tally = nullptr,
                          bool withStop = false)
{
    PacedFigures f;
    qputenv("TAVRELCOMM_COM9", device);
    // Tallying costs system calls of its own: the plain port unless asked for.
    TallyPort *tallyPort = tally ? new TallyPort : nullptr;
    STDComm comm(tallyPort ? std::unique_ptr<SerialPortLayer>(tallyPort) : createSystemSerialPort());
    comm.setComMsgCheck(true);
    comm.setEventsCheck(true);
    comm.setTimeOut(300);
    comm.setPort("COM9");
    comm.setBaudRate(QString::number(baud));
    comm.setDataBit("8");
    comm.setPality("NONE");
    comm.setSelectProtocol(3);
    if (!comm.PortOpen())
        return f;
    const QString station = QStringLiteral("01"), none, read = QStringLiteral("03"),
                  item = QStringLiteral("00800001");
    QElapsedTimer wall;
    wall.start();
    const double cpu0 = rusageThreadSeconds();
    CommStop stop;
    for (int i = 0; i < count; ++i) {
        // As the program does before every request.
        comm.RecvBufClear();
        comm.SendBufClear();
        if (withStop)
            comm.setStop(&stop);
        f.good += comm.RWcomm(station, none, read, item, none, 1).size() > 4;
        if (withStop)
            comm.setStop(nullptr);
    }
    f.cpuUs = (rusageThreadSeconds() - cpu0) * 1e6 / count;
    f.wallMs = wall.nsecsElapsed() / 1e6 / count;
    if (tallyPort) {
        for (int op = 0; op < TallyPort::OpCount; ++op)
            tally[op] = tallyPort->tally[op];
    }
    comm.PortClose();
    return f;
}

// The same reads through libmodbus. sleepUs > 0: the master sleeps that long before
// each request, keeping a silent interval before its send as the library does.
PacedFigures pacedLibmodbus(const QByteArray &device, int baud, int count, int sleepUs)
{
    PacedFigures f;
#ifndef HAVE_LIBMODBUS
    Q_UNUSED(device);
    Q_UNUSED(baud);
    Q_UNUSED(count);
    Q_UNUSED(sleepUs);
#else
    modbus_t *ctx = modbus_new_rtu(device.constData(), baud, 'N', 8, 1);
    if (!ctx)
        return f;
    modbus_set_slave(ctx, 1);
    modbus_set_response_timeout(ctx, 0, 300000);
    if (modbus_connect(ctx) != 0) {
        std::fprintf(stderr, "libmodbus: %s\n", modbus_strerror(errno));
        modbus_free(ctx);
        return f;
    }
    QElapsedTimer wall;
    wall.start();
    const double cpu0 = rusageThreadSeconds();
    for (int i = 0; i < count; ++i) {
        uint16_t value = 0;
        if (sleepUs > 0)
            usleep(useconds_t(sleepUs));
        f.good += modbus_read_registers(ctx, 0x0080, 1, &value) == 1;
    }
    f.cpuUs = (rusageThreadSeconds() - cpu0) * 1e6 / count;
    f.wallMs = wall.nsecsElapsed() / 1e6 / count;
    modbus_close(ctx);
    modbus_free(ctx);
#endif
    return f;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The masters take turns on one simulator in short rounds, so that the load of the
// shared machine, which changes from second to second, falls on them alike; a ratio is
// the median of the rounds' own ratios.
void comparePaced(int baud, int rounds, int perRound)
{
    auto sim = pacedRtuSimulator(baud);
    if (!sim)
        return;
    const QByteArray device = sim->slavePath().toLocal8Bit();
    const int silentUs = baud == 9600 ? 10000 : 6000; // the library's silent interval at this speed
    struct Contender
    {
        std::string name;
        std::function<PacedFigures()> run;
        std::vector<double> cpu, ms;
        int good = 0;
    };
    const std::string ms = std::to_string(silentUs / 1000), twice = std::to_string(2 * silentUs / 1000);
    Contender contenders[] = {
        {"TavrelComm12", [&] { return pacedLibrary(device, baud, perRound); }, {}, {}, 0},
        {"TavrelComm12, the stop installed",
         [&] { return pacedLibrary(device, baud, perRound, nullptr, true); },
         {},
         {},
         0},
        {"libmodbus", [&] { return pacedLibmodbus(device, baud, perRound, 0); }, {}, {}, 0},
        {"libmodbus sleeping " + ms + " ms before each",
         [&] { return pacedLibmodbus(device, baud, perRound, silentUs); },
         {},
         {},
         0},
        {"libmodbus sleeping " + twice + " ms before each",
         [&] { return pacedLibmodbus(device, baud, perRound, 2 * silentUs); },
         {},
         {},
         0},
    };
    for (int r = 0; r < rounds; ++r) {
        for (Contender &c : contenders) {
            const PacedFigures f = c.run();
            c.cpu.push_back(f.cpuUs);
            c.ms.push_back(f.wallMs);
            c.good += f.good;
            usleep(20000); // the line falls quiet between masters
        }
    }
    const int all = rounds * perRound;
    constexpr int libraries = 2;
    auto ratio = [&](const Contender &lib, const Contender &other) {
        std::vector<double> ratios;
        for (int r = 0; r < rounds; ++r)
            ratios.push_back(other.cpu[r] > 0 ? lib.cpu[r] / other.cpu[r] : 0.0);
        return median(ratios);
    };
    for (const Contender &c : contenders) {
        const bool first = &c == contenders;
        std::printf(first ? "%6d baud  " : "            ", baud);
        std::printf("%-37s %6.1f us CPU  %6.2f ms each  %d/%d good", c.name.c_str(), median(c.cpu), median(c.ms),
                    c.good, all);
        if (&c - contenders >= libraries)
            std::printf("   ratio %.2f / %.2f", ratio(contenders[0], c), ratio(contenders[1], c));
        std::printf("\n");
    }
    // As the program runs the library: beside the ratio to the master that sleeps the same
    // waits, the one to plain libmodbus and the wall time per read of each.
    const Contender &program = contenders[1], &plain = contenders[libraries],
                    &matched = contenders[libraries + 2];
    std::printf("            as the program runs it: %.1f us CPU, %.2f ms per read (plain libmodbus %.2f ms);"
                " ratio %.2f to libmodbus sleeping the same waits, %.2f to plain libmodbus\n",
                median(program.cpu), median(program.ms), median(plain.ms), ratio(program, matched),
                ratio(program, plain));
}

// Where the library's CPU per paced read goes, operation by operation of its port.
void breakdown(int baud, int count)
{
    auto sim = pacedRtuSimulator(baud);
    if (!sim)
        return;
    TallyPort::Tally tally[TallyPort::OpCount];
    const PacedFigures f = pacedLibrary(sim->slavePath().toLocal8Bit(), baud, count, tally);
    std::printf("%6d baud  %.1f us CPU per read with the tally (which costs system calls of its own):\n", baud,
                f.cpuUs);
    double inPort = 0;
    for (int op = 0; op < TallyPort::OpCount; ++op) {
        if (tally[op].calls == 0)
            continue;
        inPort += tally[op].cpuUs;
        std::printf("            %-52s %5.2f calls %6.1f us\n", TallyPort::name(op),
                    double(tally[op].calls) / count, tally[op].cpuUs / count);
    }
    std::printf("            %-52s %18.1f us\n", "the rest: framing, checks, clocks, the tally itself",
                f.cpuUs - inPort / count);
}

int main()
{
    // Modbus RTU waits its silent intervals (4 ms at 38400 baud) around each exchange,
    // so its rate is bound by them, not by the library's own work.
    measure("Modbus ASCII read", 2, 2000);
    measure("Modbus RTU read", 3, 300);

    std::printf("\nModbus RTU read of one register, simulated controller answering in line time (8N1),\n"
                "CPU of the calling thread per transaction (getrusage), medians of 30 rounds of 20\n"
                "reads, the masters taking turns; ratio: TavrelComm12's CPU over the other's, the\n"
                "median of the rounds' ratios (without / with the stop installed). Between a reply\n"
                "and its next request TavrelComm12 waits two silent intervals (the one after the\n"
                "reply, the one before the send). The program installs the operator's stop around\n"
                "every read:\n");
    for (int baud : {9600, 19200})
        comparePaced(baud, 30, 20);

    std::printf("\nThe same read of TavrelComm12, its CPU tallied per operation of the port (thread CPU\n"
                "clock), per transaction:\n");
    for (int baud : {9600, 19200})
        breakdown(baud, 200);
    return 0;
}
