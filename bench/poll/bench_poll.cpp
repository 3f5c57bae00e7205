// The monitor poll as it runs online: the shown main window, one exchange per tick of
// its request timer with the event loop running between ticks, against the simulated
// controller (vq7r-sim in its own process) answering in line time: each reply waits the
// request's own line time, then takes its own. Per protocol and speed it prints the time
// per exchange against the floor that line time and the protocol's waits allow, and the
// CPU of this process (getrusage) per exchange and as a share of one core. Prints,
// asserts nothing.
//
// Runs offscreen unless QT_QPA_PLATFORM says otherwise (QT_QPA_PLATFORM=xcb under an X
// server counts the X connection too).
#include "MainDisp.h"
#include "RequestJobs.h"
#include "SessionThread.h"

#include "AppServices.h"
#include "DataModel.h"
#include "MessageService.h"
#include "STDComm.h"
#include "Sendcomm.h"
#include "Vq7rSimulator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sys/resource.h>
#include <vector>

namespace {

// CPU of the whole process (every thread of the program: painting uses a pool).
double processCpuSeconds()
{
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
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

// Microseconds that n characters take on the line: start bit, data bits, parity, one stop bit.
double lineUs(const Line &line, int characters)
{
    const int bits = 1 + line.dataBits + (line.parity == vq7rsim::Parity::None ? 0 : 1) + 1;
    return double(characters) * bits * 1e6 / line.baud;
}

struct Figures
{
    double msPerExchange = 0;
    double floorUs = 0;
    double cpuUsPerExchange = 0;
    double corePercent = 0;
    int failed = 0;
};

// The program's settings for a line, with the communication object opened on COM9.
void openLine(const Line &line)
{
    const bool rtu = line.protocol == vq7rsim::Protocol::ModbusRtu;
    const bool trivolan = line.protocol == vq7rsim::Protocol::Trivolan;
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
}

// Characters of a one-register read and of its reply on this line.
bool frameSizes(const Line &line, int *request, int *reply)
{
    vq7rsim::Config config;
    config.protocol = line.protocol;
    config.speed = line.baud;
    vq7rsim::Simulator sim(config);
    if (!sim.start())
        return false;
    qputenv("TAVRELCOMM_COM9", sim.slavePath().toLocal8Bit());
    openLine(line);
    Sendcomm(strAdr, QString(), QStringLiteral("03"), RegAdr(Param::Mon_PV), QString(), 3);
    VQ7RCom.reset();
    const QList<vq7rsim::Exchange> seen = sim.exchanges();
    if (seen.isEmpty() || seen.back().reply.isEmpty())
        return false;
    *request = int(seen.back().request.size());
    *reply = int(seen.back().reply.size());
    return true;
}

// ownThread: the session on a thread of its own, as the program runs it; otherwise on the
// window's thread.
Figures run(const QString &folder, const Line &line, double seconds, bool ownThread)
{
    Figures f;
    f.failed = -1;
    ResetDataModel();
    SetSpecialAdr();
    int request = 0, reply = 0;
    if (!frameSizes(line, &request, &reply))
        return f;

    // The simulated controller in its own process, so that the CPU of this process is
    // the program's alone. Each reply waits the time the request took on the line, then
    // takes its own: it comes when its last character would on the line.
    const bool rtu = line.protocol == vq7rsim::Protocol::ModbusRtu;
    const bool trivolan = line.protocol == vq7rsim::Protocol::Trivolan;
    QProcess sim;
    sim.start(QCoreApplication::applicationDirPath() + QStringLiteral("/vq7r-sim"),
              {QStringLiteral("--protocol"),
               rtu        ? QStringLiteral("rtu")
               : trivolan ? QStringLiteral("trivolan")
                          : QStringLiteral("ascii"),
               QStringLiteral("--speed"), QString::number(line.baud), QStringLiteral("--databits"),
               QString::number(line.dataBits), QStringLiteral("--parity"),
               line.parity == vq7rsim::Parity::None ? QStringLiteral("none") : QStringLiteral("even"),
               QStringLiteral("--pace"), QStringLiteral("--pace-request")});
    if (!sim.waitForReadyRead(5000)) {
        std::fprintf(stderr, "vq7r-sim did not start\n");
        return f;
    }
    qputenv("TAVRELCOMM_COM9", sim.readLine().trimmed());

    auto window = std::make_unique<MainDisp>(folder, nullptr,
                                             ownThread ? MainDisp::SessionPlacement::OwnThread
                                                       : MainDisp::SessionPlacement::WindowThread);
    window->show();
    QApplication::processEvents();
    SessionThread *session = window->sessionThread();
    // Runs fn where the session runs, with its model.
    const auto onSession = [session](const std::function<void()> &fn) {
        if (session)
            session->runAndWait(fn);
        else
            fn();
    };
    onSession([&] {
        openLine(line);
        Onlineflg = PortOpenflg = Connectflg = true;
        Mon_option1 = int16_t(vq7rsim::Config().options.optionWord1());
    });

    // The floor: the request's and the reply's bits on the line and the waits the
    // protocol keeps between them. A text request waits the send gap after the last
    // character of the previous reply; an RTU request waits the silent interval after
    // the previous reply and before the send, and the one after the send runs while the
    // request and the reply are on the line.
    const double onLineUs = lineUs(line, request) + lineUs(line, reply);
    double silentUs = 0;
    onSession([&] { silentUs = 1000.0 * VQ7RCom->ModRTUspeed(); });
    const double gapUs = line.baud == 9600 ? 5000 : 3000;
    f.floorUs = rtu ? silentUs + silentUs + std::max(silentUs, onLineUs) : gapUs + onLineUs;

    // The request timer as online: one exchange per tick, the event loop between ticks.
    // The ticks are counted where the timer runs. A failed exchange shows on the window:
    // looked at every tick on the window's thread; otherwise each "NG" the window shows.
    std::atomic<int> exchanges{0};
    std::atomic<bool> counting{false};
    f.failed = 0;
    QObject::connect(window->Timer1, &QTimer::timeout, window->Timer1, [&] {
        if (!counting.load())
            return;
        ++exchanges;
        if (!session && window->panelText(1) != QLatin1String("OK"))
            ++f.failed;
    });
    if (session) {
        QObject::connect(window.get(), &MainDisp::panelTextSet, window.get(),
                         [&](int panel, const QString &text) {
                             if (counting.load() && panel == 1 && text == QLatin1String("NG"))
                                 ++f.failed;
                         });
    }
    onSession([&] {
        ReqCode = TimerReq::Poll;
        window->Timer1->start();
    });
    QEventLoop loop;
    QTimer::singleShot(500, &loop, &QEventLoop::quit); // settle: the window filled, the line going
    loop.exec();

    counting = true;
    QElapsedTimer clock;
    clock.start();
    const double cpu0 = processCpuSeconds();
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
    const double cpu = processCpuSeconds() - cpu0;
    const double wall = double(clock.nsecsElapsed()) / 1e9;
    counting = false;
    onSession([&] { window->Timer1->stop(); });
    f.msPerExchange = wall * 1000 / std::max(1, exchanges.load());
    f.cpuUsPerExchange = cpu * 1e6 / std::max(1, exchanges.load());
    f.corePercent = cpu * 100 / wall;
    onSession([] { VQ7RCom.reset(); });
    window.reset();
    VQ7RCom.reset();
    sim.terminate();
    sim.waitForFinished(3000);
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
    // Optionally one protocol (ascii, rtu, trivolan) and one speed only.
    const QString onlyProtocol = argc > 2 ? QString::fromLocal8Bit(argv[2]).toLower() : QString();
    const int onlyBaud = argc > 3 ? std::atoi(argv[3]) : 0;
    // "thread": the session on a thread of its own, as the program runs it.
    const bool ownThread = argc > 4 && QString::fromLocal8Bit(argv[4]).toLower() == QLatin1String("thread");
    const int repeats = 3;

    std::printf("Monitor poll online, replies in line time, the session on %s; %d runs of %.1f s each, "
                "medians\n",
                ownThread ? "its own thread" : "the window's thread", repeats, seconds);
    std::printf("%-13s %6s %9s %9s %7s %13s %8s %7s\n", "protocol", "baud", "us/exch", "floor us", "ratio",
                "CPU us/exch", "% core", "failed");
    const struct
    {
        const char *name;
        const char *key;
        vq7rsim::Protocol protocol;
        int dataBits;
        vq7rsim::Parity parity;
    } protocols[] = {{"Modbus ASCII", "ascii", vq7rsim::Protocol::ModbusAscii, 7, vq7rsim::Parity::Even},
                     {"Modbus RTU", "rtu", vq7rsim::Protocol::ModbusRtu, 8, vq7rsim::Parity::Even},
                     {"Trivolan", "trivolan", vq7rsim::Protocol::Trivolan, 7, vq7rsim::Parity::Even}};
    for (const auto &p : protocols) {
        if (!onlyProtocol.isEmpty() && onlyProtocol != QLatin1String(p.key))
            continue;
        for (int baud : {9600, 19200}) {
            if (onlyBaud != 0 && baud != onlyBaud)
                continue;
            std::vector<double> ms, cpu, core;
            double floorUs = 0;
            int failed = 0;
            for (int r = 0; r < repeats; ++r) {
                const Figures f =
                    run(dir.path(), Line{p.protocol, baud, p.dataBits, p.parity}, seconds, ownThread);
                ms.push_back(f.msPerExchange);
                cpu.push_back(f.cpuUsPerExchange);
                core.push_back(f.corePercent);
                floorUs = f.floorUs;
                failed += f.failed;
            }
            const double m = median(ms);
            std::printf("%-13s %6d %9.0f %9.0f %7.3f %13.0f %8.2f %7d\n", p.name, baud, m * 1000, floorUs,
                        floorUs / (m * 1000), median(cpu), median(core), failed);
        }
    }
    SetMessageService(nullptr);
    SetProgramFolderOverride(QString());
    return 0;
}
