// The monitor poll as it runs online: the shown main window, one exchange per tick of
// the request timer with the window's events handled between ticks, against the
// simulated controller answering in line time (each reply waits the request's own line
// time, then takes its own). Per protocol and speed it prints the time per exchange
// against the floor that line time and the protocol's waits allow, and the program
// thread's CPU per exchange and share of one core. Prints, asserts nothing.
//
// Runs offscreen unless QT_QPA_PLATFORM says otherwise (QT_QPA_PLATFORM=xcb under an X
// server counts the X connection too).
#include "MainDisp.h"
#include "RequestJobs.h"

#include "AppServices.h"
#include "DataModel.h"
#include "MessageService.h"
#include "STDComm.h"
#include "Sendcomm.h"
#include "Vq7rSimulator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sys/resource.h>
#include <vector>

namespace {

double threadCpuSeconds()
{
    rusage r{};
    getrusage(RUSAGE_THREAD, &r);
    return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
           double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

struct Line
{
    vq7rsim::Protocol protocol;
    int baud;
    int dataBits;
    vq7rsim::Parity parity;
};

// Milliseconds that n characters take on the line, rounded up as the simulator waits them.
int lineMs(const Line &line, int characters)
{
    const int bits = 1 + line.dataBits + (line.parity == vq7rsim::Parity::None ? 0 : 1) + 1;
    return (characters * bits * 1000 + line.baud - 1) / line.baud;
}

struct Figures
{
    double msPerExchange = 0;
    double floorMs = 0;
    double cpuUsPerExchange = 0;
    double corePercent = 0;
    int failed = 0;
};

Figures run(const QString &folder, const Line &line, double seconds)
{
    const bool rtu = line.protocol == vq7rsim::Protocol::ModbusRtu;
    const bool trivolan = line.protocol == vq7rsim::Protocol::Trivolan;

    Figures f;
    ResetDataModel();
    SetSpecialAdr();
    vq7rsim::Config config;
    config.protocol = line.protocol;
    config.speed = line.baud;
    config.dataBits = line.dataBits;
    config.parity = line.parity;
    config.pace = true;
    vq7rsim::Simulator sim(config);
    QString why;
    if (!sim.start(&why)) {
        std::fprintf(stderr, "simulator: %s\n", qPrintable(why));
        f.failed = -1;
        return f;
    }
    qputenv("TAVRELCOMM_COM9", sim.slavePath().toLocal8Bit());
    auto window = std::make_unique<MainDisp>(folder);
    window->show();
    QApplication::processEvents();
    Protocol = rtu ? 1 : trivolan ? 2 : 0;
    strAdr = "01";
    VQ7RCom = std::make_unique<STDComm>();
    VQ7RCom->setComMsgCheck(true);
    VQ7RCom->setEventsCheck(true);
    VQ7RCom->setTimeOut(300);
    VQ7RCom->setPort("COM9");
    VQ7RCom->setBaudRate(QString::number(line.baud));
    VQ7RCom->setDataBit(QString::number(line.dataBits));
    VQ7RCom->setStopBit("1");
    VQ7RCom->setPality(line.parity == vq7rsim::Parity::None ? "NONE" : "EVEN");
    VQ7RCom->setSelectProtocol(SelectProtocolFor(Protocol));
    FillRegAdr(Protocol);
    VQ7RCom->PortOpen();
    Onlineflg = PortOpenflg = Connectflg = true;
    Mon_option1 = int16_t(config.options.optionWord1());

    ReqCode = TimerReq::Poll;
    // Settle first: the first exchanges fill the window and give the frame sizes.
    for (int n = 0; n < 14; ++n) {
        window->Jobs->Timer1_Timer();
        QApplication::processEvents();
    }
    const QList<vq7rsim::Exchange> seen = sim.exchanges();
    if (seen.isEmpty()) {
        f.failed = -1;
        return f;
    }
    const int request = int(seen.back().request.size());
    const int reply = int(seen.back().reply.size());
    // The controller turns round in the time the request took on the line.
    sim.withController([&](vq7rsim::Controller &c) { c.setReplyDelay(lineMs(line, request)); });
    sim.clearExchanges();

    // The floor: a text request waits the send gap after the last character of the
    // previous reply; an RTU request waits the silent interval before the send, after
    // the send (while the reply is on its way) and after the reply.
    const int replyAfterSend = lineMs(line, request) + lineMs(line, reply);
    const int silent = VQ7RCom->ModRTUspeed();
    const int gap = line.baud == 9600 ? 5 : 3;
    f.floorMs = rtu ? silent + std::max(silent, replyAfterSend) + silent : gap + replyAfterSend;
    int exchanges = 0;
    QElapsedTimer clock;
    clock.start();
    const double cpu0 = threadCpuSeconds();
    while (clock.nsecsElapsed() < qint64(seconds * 1e9)) {
        window->Jobs->Timer1_Timer();
        if (window->panelText(1) != QLatin1String("OK"))
            ++f.failed;
        ++exchanges;
        QApplication::processEvents();
    }
    const double cpu = threadCpuSeconds() - cpu0;
    const double wall = double(clock.nsecsElapsed()) / 1e9;
    f.msPerExchange = wall * 1000 / exchanges;
    f.cpuUsPerExchange = cpu * 1e6 / exchanges;
    f.corePercent = cpu * 100 / wall;
    window.reset();
    VQ7RCom.reset();
    return f;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath("config"));
    SetProgramFolderOverride(dir.path());
    ScriptedMessageService quiet;
    SetMessageService(&quiet);
    const double seconds = argc > 1 ? std::max(0.5, std::atof(argv[1])) : 3.0;
    const int repeats = 3;

    std::printf("Monitor poll online, replies in line time; %d runs of %.1f s each, medians\n", repeats,
                seconds);
    std::printf("%-13s %6s %9s %9s %7s %13s %8s %7s\n", "protocol", "baud", "ms/exch", "floor ms", "ratio",
                "CPU us/exch", "% core", "failed");
    const struct
    {
        const char *name;
        vq7rsim::Protocol protocol;
        int dataBits;
        vq7rsim::Parity parity;
    } protocols[] = {{"Modbus ASCII", vq7rsim::Protocol::ModbusAscii, 7, vq7rsim::Parity::Even},
                     {"Modbus RTU", vq7rsim::Protocol::ModbusRtu, 8, vq7rsim::Parity::Even},
                     {"Trivolan", vq7rsim::Protocol::Trivolan, 7, vq7rsim::Parity::Even}};
    for (const auto &p : protocols) {
        for (int baud : {9600, 19200}) {
            std::vector<double> ms, cpu, core;
            double floorMs = 0;
            int failed = 0;
            for (int r = 0; r < repeats; ++r) {
                const Figures f = run(dir.path(), Line{p.protocol, baud, p.dataBits, p.parity}, seconds);
                ms.push_back(f.msPerExchange);
                cpu.push_back(f.cpuUsPerExchange);
                core.push_back(f.corePercent);
                floorMs = f.floorMs;
                failed += f.failed;
            }
            const double m = median(ms);
            std::printf("%-13s %6d %9.2f %9.1f %7.3f %13.0f %8.2f %7d\n", p.name, baud, m, floorMs,
                        floorMs / m, median(cpu), median(core), failed);
        }
    }
    SetMessageService(nullptr);
    SetProgramFolderOverride(QString());
    return 0;
}
