// What a line without an answer costs: an unanswered 3-try read per framing, the
// relock that closes special access (never answered), one probe of the port scan
// (relock, then a 3-try read) and, from the per-framing figures, the full search over
// 8 ports x 2 speeds x 3 protocols x 95 instrument numbers. Each figure is set beside
// the time the tries themselves take (tries x time-out), and so is the slowest read
// after the first when one register is read again and again. The simulated controller
// answers nothing. Then two faults a line can have: one register never answered while
// the next one is, and a controller that answers every request late. Prints, asserts
// nothing.
#include "STDComm.h"
#include "Vq7rSimulator.h"

#include <QElapsedTimer>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

constexpr int kTimeOut = 300;

struct Line
{
    std::unique_ptr<vq7rsim::Simulator> sim;
    std::unique_ptr<STDComm> comm;
};

// A simulated controller with the given fault (silent throughout by default), and a
// library object on it set up as the connection search sets up its own.
Line silentLine(vq7rsim::Protocol protocol, const QString &fault = QStringLiteral("silence"))
{
    Line line;
    vq7rsim::Config config;
    config.protocol = protocol;
    config.speed = 9600;
    config.dataBits = 8;
    config.parity = vq7rsim::Parity::None;
    config.pace = true;
    config.processRunning = false;
    line.sim = std::make_unique<vq7rsim::Simulator>(config);
    QString why;
    if (!line.sim->start(&why)) {
        std::fprintf(stderr, "simulator: %s\n", qPrintable(why));
        return {};
    }
    vq7rsim::Fault f;
    if (!f.parse(fault, nullptr))
        return {};
    line.sim->addFault(f);
    qputenv("TAVRELCOMM_COM9", line.sim->slavePath().toLocal8Bit());
    line.comm = std::make_unique<STDComm>();
    STDComm &c = *line.comm;
    c.setEventsCheck(true);
    c.setComMsgCheck(true);
    c.setTimeOut(kTimeOut);
    c.setPort("COM9");
    c.setBaudRate("9600");
    c.setDataBit("8");
    c.setPality("NONE");
    c.setStopBit("1");
    if (!c.PortOpen())
        return {};
    return line;
}

// One request as the program makes it: both buffers cleared, then the transaction.
QString request(STDComm &c, int selectProtocol, int station, int16_t tries)
{
    c.RecvBufClear();
    c.SendBufClear();
    c.setSelectProtocol(int16_t(selectProtocol));
    const QString st = QStringLiteral("%1").arg(station, 2, 10, QLatin1Char('0'));
    switch (selectProtocol) {
    case STDComm::Trivolan:
        return c.RWcomm(st, "", "RD", "0010200102", "", tries);
    case STDComm::Native:
        // The relock: native "P" to item 0000 with data 0000.
        return c.RWcomm(QString(QChar(32 + station)), " ", "P", "0000", "0000", tries);
    default:
        return c.RWcomm(QStringLiteral("%1").arg(station, 2, 16, QLatin1Char('0')).toUpper(), "", "03",
                        "00010001", "", tries);
    }
}

void row(const char *what, double ms, double partMs)
{
    std::printf("  %-34s %9.1f ms   tries alone %7.1f ms   ratio %.3f\n", what, ms, partMs, ms / partMs);
}

} // namespace

int main()
{
    const int rounds = 4; // consecutive transactions, each to the next instrument number
    std::printf("Unanswered transactions at a time-out of %d ms (simulated controller silent, 9600 8N1);\n"
                "mean of %d in a row, each to the next instrument number.\n\n",
                kTimeOut, rounds);

    struct Framing
    {
        const char *name;
        vq7rsim::Protocol sim;
        int select;
    };
    const Framing framings[] = {{"Modbus ASCII", vq7rsim::Protocol::ModbusAscii, STDComm::ModbusAscii},
                                {"Modbus RTU", vq7rsim::Protocol::ModbusRtu, STDComm::ModbusRtu},
                                {"Trivolan", vq7rsim::Protocol::Trivolan, STDComm::Trivolan}};
    double probeSum = 0;
    for (const Framing &f : framings) {
        Line line = silentLine(f.sim);
        if (!line.comm)
            return 1;
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < rounds; ++i)
            request(*line.comm, f.select, i + 1, 3);
        const double ms = t.nsecsElapsed() / 1e6 / rounds;
        probeSum += ms;
        row(qPrintable(QStringLiteral("3-try read, %1").arg(QLatin1String(f.name))), ms, 3.0 * kTimeOut);
    }

    // The same read again and again: each settles first (a late reply would pass for
    // the next one's), from the last try sent.
    for (const Framing &f : framings) {
        Line same = silentLine(f.sim);
        if (!same.comm)
            return 1;
        QElapsedTimer t;
        double slowest = 0;
        for (int i = 0; i < rounds; ++i) {
            t.restart();
            request(*same.comm, f.select, 1, 3);
            if (i > 0)
                slowest = std::max(slowest, t.nsecsElapsed() / 1e6);
        }
        row(qPrintable(QStringLiteral("same read again, %1").arg(QLatin1String(f.name))), slowest,
            3.0 * kTimeOut);
    }

    Line line = silentLine(vq7rsim::Protocol::ModbusAscii);
    if (!line.comm)
        return 1;
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < rounds; ++i)
        request(*line.comm, STDComm::Native, 1, 2);
    row("relock (2 tries, native)", t.nsecsElapsed() / 1e6 / rounds, 2.0 * kTimeOut);

    // The port scan, per port: the relock, then the probe in Modbus ASCII.
    t.restart();
    for (int i = 0; i < rounds; ++i) {
        request(*line.comm, STDComm::Native, 1, 2);
        request(*line.comm, STDComm::ModbusAscii, 1, 3);
    }
    row("port-scan probe (relock + read)", t.nsecsElapsed() / 1e6 / rounds, 5.0 * kTimeOut);

    const double combinations = 8 * 2 * 95;
    std::printf("\n  full search, every port open, nothing answering: %.1f min   tries alone %.1f min   "
                "ratio %.3f\n",
                combinations * probeSum / 60000.0, combinations * 3 * 3 * kTimeOut / 60000.0,
                probeSum / (9.0 * kTimeOut));

    // Register 0004 unanswered, register 0001 answered: the unanswered read and the one
    // after it; the tries alone take 3 time-outs and the answered read's line time.
    std::printf("\n");
    for (const Framing &f : framings) {
        Line faulty = silentLine(f.sim, QStringLiteral("silence,reg=0004"));
        if (!faulty.comm)
            return 1;
        STDComm &c = *faulty.comm;
        double silentMs = 0, nextMs = 0;
        int good = 0;
        for (int i = 0; i < rounds; ++i) {
            c.RecvBufClear();
            c.SendBufClear();
            c.setSelectProtocol(int16_t(f.select));
            QElapsedTimer t2;
            t2.start();
            if (f.select == STDComm::Trivolan)
                c.RWcomm("01", "", "RD", "0010800108", "", 3);
            else
                c.RWcomm("01", "", "03", "00040001", "", 3);
            silentMs += t2.nsecsElapsed() / 1e6;
            t2.restart();
            good += request(c, f.select, 1, 3).size() > 4;
            nextMs += t2.nsecsElapsed() / 1e6;
        }
        std::printf("  one register silent, %-13s unanswered read %7.1f ms, the next read %7.1f ms (%d/%d "
                    "answered)\n",
                    f.name, silentMs / rounds, nextMs / rounds, good, rounds);
    }

    // Every reply 450 ms after its request (1.5 time-outs): 3-try reads of register 0001.
    std::printf("\n");
    for (const Framing &f : framings) {
        Line late = silentLine(f.sim, QStringLiteral("late,ms=450"));
        if (!late.comm)
            return 1;
        int good = 0;
        t.restart();
        for (int i = 0; i < rounds; ++i)
            good += request(*late.comm, f.select, 1, 3).size() > 4;
        std::printf("  replies 1.5 time-outs late, %-13s %7.1f ms a read, %d/%d read\n", f.name,
                    t.nsecsElapsed() / 1e6 / rounds, good, rounds);
    }
    return 0;
}
