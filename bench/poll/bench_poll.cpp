// Monitor poll against the simulated controller: time per poll step, per full cycle
// of seven steps, and the program thread's CPU per poll, with the simulator answering
// at once and with it pacing its replies at line speed (9600 baud).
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

#include <cstdio>
#include <ctime>
#include <memory>

namespace {

double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

struct Figures
{
    double msPerPoll = 0;
    double cpuUsPerPoll = 0;
    int failed = 0;
};

Figures run(const QString &folder, vq7rsim::Protocol protocol, bool pace, int polls)
{
    Figures f;
    ResetDataModel();
    SetSpecialAdr();
    vq7rsim::Config config;
    config.protocol = protocol;
    config.pace = pace;
    config.processRunning = false;
    vq7rsim::Simulator sim(config);
    QString why;
    if (!sim.start(&why)) {
        std::fprintf(stderr, "simulator: %s\n", qPrintable(why));
        f.failed = polls;
        return f;
    }
    qputenv("TAVRELCOMM_COM9", sim.slavePath().toLocal8Bit());
    auto window = std::make_unique<MainDisp>(folder);
    Protocol = protocol == vq7rsim::Protocol::ModbusAscii ? 0
               : protocol == vq7rsim::Protocol::ModbusRtu ? 1
                                                          : 2;
    strAdr = "01";
    VQ7RCom = std::make_unique<STDComm>();
    VQ7RCom->setComMsgCheck(true);
    VQ7RCom->setEventsCheck(true);
    VQ7RCom->setTimeOut(300);
    VQ7RCom->setPort("COM9");
    VQ7RCom->setBaudRate("9600");
    VQ7RCom->setDataBit("7");
    VQ7RCom->setStopBit("1");
    VQ7RCom->setPality("EVEN");
    VQ7RCom->setSelectProtocol(SelectProtocolFor(Protocol));
    FillRegAdr(Protocol);
    VQ7RCom->PortOpen();
    Onlineflg = PortOpenflg = Connectflg = true;
    Mon_option1 = int16_t(config.options.optionWord1());

    ReqCode = TimerReq::Poll;
    QElapsedTimer clock;
    clock.start();
    const double cpu0 = threadCpuSeconds();
    for (int n = 0; n < polls; ++n) {
        window->Jobs->Timer1_Timer();
        if (window->panelText(1) != QLatin1String("OK"))
            ++f.failed;
    }
    f.cpuUsPerPoll = (threadCpuSeconds() - cpu0) * 1e6 / polls;
    f.msPerPoll = double(clock.nsecsElapsed()) / 1e6 / polls;
    window.reset();
    VQ7RCom.reset();
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath("config"));
    SetProgramFolderOverride(dir.path());
    ScriptedMessageService quiet;
    SetMessageService(&quiet);

    std::printf("%-14s %-6s %7s %11s %13s %14s %7s\n", "protocol", "pacing", "polls", "ms/poll",
                "ms/cycle (7)", "CPU us/poll", "failed");
    const struct
    {
        const char *name;
        vq7rsim::Protocol protocol;
    } protocols[] = {{"Modbus ASCII", vq7rsim::Protocol::ModbusAscii},
                     {"Modbus RTU", vq7rsim::Protocol::ModbusRtu},
                     {"Trivolan", vq7rsim::Protocol::Trivolan}};
    for (const auto &p : protocols) {
        for (bool pace : {false, true}) {
            const int polls = pace ? 70 : 700;
            const Figures f = run(dir.path(), p.protocol, pace, polls);
            std::printf("%-14s %-6s %7d %11.3f %13.3f %14.1f %7d\n", p.name, pace ? "9600" : "none", polls,
                        f.msPerPoll, f.msPerPoll * 7, f.cpuUsPerPoll, f.failed);
        }
    }
    SetMessageService(nullptr);
    SetProgramFolderOverride(QString());
    return 0;
}
