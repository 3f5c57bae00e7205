// The window's life online: the shown main window finds the simulated controller
// (vq7r-sim in its own process) with its stored settings, goes online with the Online
// button and runs for a while with its timers and event loop as the operator has them,
// on a healthy line (replies in line time), on a line where every reply comes 1.5
// time-outs late, on one that falls silent, and on one where only the special access
// replies come that late. The line goes bad only after the program is online. A thread of its own posts an event to the window every 20 ms; how late each
// is delivered is how long the window did not answer.
//
// Per line it prints how long the click on Online held the window, the window's slowest
// answer, the stalls over 0.5 s, the longest gap between two good reads of PV (the last
// one to going offline or to the end), the good PV reads, how long the run took (the end
// waits for a job that holds the window then), and whether and when the watchdog took the
// program offline. Then, on the healthy line, how long File > Upload takes and how long it
// holds the window; and on every line still online, how long an Offline clicked inside a
// round of special reads takes to show. Prints, asserts nothing.
//
// bench_window [seconds [healthy|late|silent|latenative]]
//
// Runs offscreen unless QT_QPA_PLATFORM says otherwise.
#include "ConnectionSearch.h"
#include "MainDisp.h"
#include "SessionThread.h"

#include <functional>

#include <QPushButton>
#include "RequestJobs.h"

#include "AppServices.h"
#include "DataModel.h"
#include "MessageService.h"
#include "STDComm.h"
#include "Sendcomm.h"
#include "SettingsStore.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// An event posted by the probe thread, carrying when it was posted.
class ProbeEvent : public QEvent
{
public:
    static QEvent::Type type()
    {
        static const auto t = QEvent::Type(QEvent::registerEventType());
        return t;
    }
    explicit ProbeEvent(Clock::time_point posted) : QEvent(type()), posted(posted) {}
    const Clock::time_point posted;
};

// Receives the probe's events on the window's thread and keeps how late they came.
class Answerer : public QObject
{
public:
    bool counting = false;
    // Events posted before this are not counted (they waited through what came before).
    Clock::time_point since;
    double longestMs = 0;
    int stalls = 0; // runs of events later than kStallMs
    static constexpr double kStallMs = 500;

    // Takes in the events that wait to be delivered: those posted while the window did
    // not answer, the latest of them first.
    void drain() { QCoreApplication::sendPostedEvents(this, ProbeEvent::type()); }
    void reset()
    {
        since = Clock::now();
        longestMs = 0;
        stalls = 0;
        m_inStall = false;
    }

protected:
    bool event(QEvent *e) override
    {
        if (e->type() != ProbeEvent::type())
            return QObject::event(e);
        if (!counting)
            return true;
        // Events posted during a stall come one after another when it ends, each less
        // late than the one before: one run over the limit is one stall.
        const auto posted = static_cast<ProbeEvent *>(e)->posted;
        if (posted < since)
            return true;
        const double late = msSince(posted);
        longestMs = std::max(longestMs, late);
        const bool over = late > kStallMs;
        if (over && !m_inStall)
            ++stalls;
        m_inStall = over;
        return true;
    }

private:
    bool m_inStall = false;
};

// Posts a probe event every 20 ms from a thread of its own while it lives.
class Prober
{
public:
    explicit Prober(QObject *receiver)
        : m_thread([this, receiver] {
              auto next = Clock::now();
              while (!m_stop) {
                  next += std::chrono::milliseconds(20);
                  std::this_thread::sleep_until(next);
                  QCoreApplication::postEvent(receiver, new ProbeEvent(Clock::now()));
              }
          })
    {
    }
    ~Prober()
    {
        m_stop = true;
        m_thread.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

void runFor(double ms)
{
    QEventLoop loop;
    QTimer::singleShot(int(ms), Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// The simulated controller in its own process; its exchanges traced on its standard
// error, one line each, to count those of going online.
bool startSimulator(QProcess &sim, const QStringList &lineArgs)
{
    QStringList args = {QStringLiteral("--protocol"), QStringLiteral("ascii"), QStringLiteral("--trace")};
    args += lineArgs;
    sim.start(QCoreApplication::applicationDirPath() + QStringLiteral("/vq7r-sim"), args);
    if (!sim.waitForReadyRead(5000)) {
        std::fprintf(stderr, "vq7r-sim did not start\n");
        return false;
    }
    qputenv("TAVRELCOMM_COM1", sim.readLine().trimmed());
    return true;
}

// Exchanges so far, all and those in the native protocol.
struct Exchanges
{
    int all = 0;
    int native = 0;
};

void countExchanges(QProcess &sim, Exchanges *count)
{
    for (const QByteArray &line : sim.readAllStandardError().split('\n')) {
        if (line.isEmpty() || line.startsWith("vq7r-sim"))
            continue;
        ++count->all;
        if (line.contains(" native "))
            ++count->native;
    }
}

// The program's stored settings: COM1, 9600 7E1, Modbus ASCII, station 1.
void storeSettings()
{
    ResetDataModel();
    SetSpecialAdr();
    SetDefaultSetData();
    NewRegKey = true;
    RegWriteCommSettings(QStringLiteral("COM1"), QStringLiteral("9600"), QStringLiteral("7"),
                         QStringLiteral("1"), QStringLiteral("EVEN"));
    strAdr = QStringLiteral("01");
    RegWriteStation();
    Protocol = 0;
    RegWriteProtocol();
}

struct Online
{
    std::unique_ptr<MainDisp> window;
    Exchanges exchangesToOnline;
    double goingOnlineMs = 0;
};

// The window shown, the controller found with the stored settings, then online.
bool goOnline(const QString &folder, QProcess &sim, Online *o)
{
    storeSettings();
    // As the program runs it: the session on its own thread, the window reading what it
    // hands over.
    o->window = std::make_unique<MainDisp>(folder, nullptr, MainDisp::SessionPlacement::OwnThread);
    o->window->show();
    QApplication::processEvents();
    o->window->startConnectionSearch();
    const auto waitFor = [](const std::function<bool()> &done) {
        QElapsedTimer limit;
        limit.start();
        while (!done() && limit.elapsed() < 30000)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    };
    waitFor([] { return PortOpenflg && Connectflg; });
    if (!PortOpenflg || !Connectflg) {
        std::fprintf(stderr, "the controller was not found\n");
        return false;
    }
    // The search has ended once the session takes a command again.
    o->window->sessionThread()->runAndWait([] {});
    runFor(500);
    const auto t = Clock::now();
    o->window->Cmd_ONOFF->click();
    waitFor([] { return Onlineflg; });
    o->goingOnlineMs = msSince(t);
    if (!Onlineflg) {
        std::fprintf(stderr, "the program did not go online\n");
        return false;
    }
    sim.waitForReadyRead(200);
    countExchanges(sim, &o->exchangesToOnline);
    return true;
}

void closeDown(Online &o, QProcess &sim)
{
    o.window.reset();
    VQ7RCom.reset();
    sim.terminate();
    sim.waitForFinished(3000);
}

// Good reads of PV as the poll records them.
class PvReads : public QObject
{
public:
    PvReads(MainDisp &window, Clock::time_point from) : m_last(from)
    {
        // What the window has been handed, looked at often.
        Q_UNUSED(window);
        m_look.setInterval(20);
        QObject::connect(&m_look, &QTimer::timeout, this, [this] { look(); });
        m_look.start();
    }
    void look()
    {
        if (!Onlineflg) {
            if (!m_offline) {
                m_offline = true;
                m_offlineAt = Clock::now();
            }
            return;
        }
        const qint64 until = MonCurrent.currentUntil(Param::Mon_PV);
        if (until == MonitorReadings::kNever || until == m_until)
            return;
        m_until = until;
        ++reads;
        longestGapMs = std::max(longestGapMs, msSince(m_last));
        m_last = Clock::now();
    }
    // The open gap at the end: to going offline, or to the end of the run.
    void finish()
    {
        look();
        if (!Onlineflg && !m_offline) {
            m_offline = true;
            m_offlineAt = Clock::now();
        }
        const auto end = m_offline ? m_offlineAt : Clock::now();
        longestGapMs = std::max(longestGapMs, std::chrono::duration<double, std::milli>(end - m_last).count());
    }
    bool offline() const { return m_offline; }
    Clock::time_point offlineAt() const { return m_offlineAt; }

    int reads = 0;
    double longestGapMs = 0;

private:
    Clock::time_point m_last;
    qint64 m_until = MonitorReadings::kNever;
    bool m_offline = false;
    Clock::time_point m_offlineAt;
    QTimer m_look;
};

struct Condition
{
    const char *key;
    const char *name;
    QStringList args; // %1 stands for the exchanges let through first, %2 for the native ones
    bool afterOnline;
};

// Exchanges the line stays good for once the program is online, before the fault starts.
constexpr int kGoodExchangesOnline = 20;

void runCondition(const QString &folder, Answerer &answerer, const Condition &c, double seconds,
                  Exchanges *exchangesToOnline, bool upload)
{
    QStringList args;
    for (const QString &a : c.args)
        args << QString(a)
                    .replace(QLatin1String("%1"), QString::number(exchangesToOnline->all + kGoodExchangesOnline))
                    .replace(QLatin1String("%2"), QString::number(exchangesToOnline->native));
    QProcess sim;
    if (!startSimulator(sim, args))
        return;
    Online o;
    if (!goOnline(folder, sim, &o)) {
        closeDown(o, sim);
        return;
    }
    if (!c.afterOnline)
        *exchangesToOnline = o.exchangesToOnline;

    const auto start = Clock::now();
    PvReads pv(*o.window, start);
    answerer.reset();
    answerer.counting = true;
    if (seconds <= 0) {
        closeDown(o, sim);
        return;
    }
    runFor(seconds * 1000);
    answerer.drain();
    answerer.counting = false;
    pv.finish();
    char offline[32] = "no";
    if (pv.offline())
        std::snprintf(offline, sizeof offline, "after %.1f s",
                      std::chrono::duration<double>(pv.offlineAt() - start).count());
    std::printf("%-34s %9.2f %8.0f %7d %9.1f %6d %7.1f  %s\n", c.name, o.goingOnlineMs / 1000, answerer.longestMs,
                answerer.stalls, pv.longestGapMs / 1000, pv.reads, msSince(start) / 1000, offline);
    std::fflush(stdout);

    if (upload && Onlineflg) {
        // File > Upload, answered Yes, as the operator starts it; the request timer's next
        // tick runs it.
        for (int n = 1; n <= 3; ++n) {
            answerer.reset();
            answerer.counting = true;
            const auto t = Clock::now();
            o.window->mnuUpload->trigger();
            QElapsedTimer limit;
            limit.start();
            // The session takes the command at its next safe point and hands its flags over.
            while (!Uploadflg && ReqCode != TimerReq::Upload && Onlineflg && limit.elapsed() < 30000)
                QApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
            while ((Uploadflg || ReqCode == TimerReq::Upload) && Onlineflg && limit.elapsed() < 120000)
                QApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
            const double ms = msSince(t);
            answerer.drain();
            answerer.counting = false;
            std::printf("  File > Upload %d: %.2f s, the window held at most %.0f ms, %d stall(s) over 0.5 s\n", n,
                        ms / 1000, answerer.longestMs, answerer.stalls);
            std::fflush(stdout);
            runFor(2000);
        }
    }
    if (Onlineflg) {
        // Offline, clicked once the next round of special reads is on the line: the session
        // lets go of it within an exchange and relocks the controller first.
        sim.readAllStandardError();
        Exchanges seen;
        QElapsedTimer limit;
        limit.start();
        while (seen.native == 0 && Onlineflg && limit.elapsed() < 30000) {
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            countExchanges(sim, &seen);
        }
        if (seen.native > 0 && Onlineflg) {
            const auto t = Clock::now();
            o.window->Cmd_ONOFF->click();
            limit.restart();
            while (Onlineflg && limit.elapsed() < 30000)
                QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            std::printf("  Offline clicked inside the special reads: offline after %.2f s\n", msSince(t) / 1000);
            std::fflush(stdout);
        }
    }
    closeDown(o, sim);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("VQMONITOR_LANG", "en");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath("config"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath("config")));
    SetProgramFolderOverride(dir.path());
    for (int i = 2; i <= 8; ++i)
        qputenv(QByteArray("TAVRELCOMM_COM") + QByteArray::number(i), "/nonexistent/vq7r-port");
    ScriptedMessageService quiet;
    SetMessageService(&quiet);
    const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 40.0;

    Answerer answerer;
    Prober prober(&answerer);

    // Optionally one line only (healthy, late, silent, latenative).
    const QString only = argc > 2 ? QString::fromLocal8Bit(argv[2]).toLower() : QString();
    const Condition conditions[] = {
        {"healthy", "healthy, line time", {"--pace", "--pace-request"}, false},
        {"late", "every reply 450 ms late (1.5 t/o)", {"--pace", "--fault", "late,ms=450,after=%1"}, true},
        {"silent", "silent once online", {"--fault", "silence,after=%1"}, true},
        // Only the special access slow: the poll's own replies come in line time.
        {"latenative", "native replies 450 ms late", {"--pace", "--fault", "late,ms=450,native,after=%2"}, true},
    };
    std::printf("The main window online, Modbus ASCII 9600 7E1, time-out 300 ms, %.0f s per line;\n"
                "the line goes bad %d exchanges after going online\n",
                seconds, kGoodExchangesOnline);
    std::printf("%-34s %9s %8s %7s %9s %6s %7s  %s\n", "line", "online s", "answer", "stalls", "PV gap s", "PV ok",
                "run s", "offline");
    std::printf("%-34s %9s %8s %7s %9s %6s %7s\n", "", "(click)", "max ms", ">0.5 s", "longest", "reads", "");
    Exchanges exchangesToOnline;
    for (const Condition &c : conditions) {
        if (!only.isEmpty() && only != QLatin1String(c.key)) {
            // The healthy line still counts the exchanges of going online.
            if (!c.afterOnline)
                runCondition(dir.path(), answerer, c, 0, &exchangesToOnline, false);
            continue;
        }
        runCondition(dir.path(), answerer, c, seconds, &exchangesToOnline, !c.afterOnline);
    }
    SetMessageService(nullptr);
    SetProgramFolderOverride(QString());
    return 0;
}
