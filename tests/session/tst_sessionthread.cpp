// The controller session on its own thread, as the program runs it: a recording host on
// the test's thread (standing for the window's) and the simulated controller on a
// pseudo-terminal. What the session reads reaches the host's thread as values handed
// over; what the "window" asks is taken at the session's next safe point.
#include "RecordingHost.h"

#include "ConnectionSearch.h"
#include "LineExpect.h"
#include "RequestJobs.h"
#include "SessionThread.h"
#include "SessionTimers.h"

#include "SettingsStore.h"
#include "TestEnvironment.h"

#include <QtTest>

#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <atomic>

using namespace jobstest;

namespace {

// Records the thread each call arrives on; onCall looks at the window's model as each of
// those calls finds it.
class ThreadCheckingHost : public RecordingHost
{
public:
    QThread *callsFrom = nullptr;
    bool callFromElsewhere = false;
    std::function<void()> onCall;
    void refreshAfterPoll() override
    {
        callFromElsewhere = callFromElsewhere || QThread::currentThread() != callsFrom;
        RecordingHost::refreshAfterPoll();
        if (onCall)
            onCall();
    }
    void setPanelText(int panel, const QString &text) override
    {
        callFromElsewhere = callFromElsewhere || QThread::currentThread() != callsFrom;
        RecordingHost::setPanelText(panel, text);
        if (onCall)
            onCall();
    }
    void setTransferProgress(int value) override
    {
        RecordingHost::setTransferProgress(value);
        if (onCall)
            onCall();
    }
    // What the window does while the session waits for its save.
    std::function<void()> whileSaving;
    void saveSetValues() override
    {
        RecordingHost::saveSetValues();
        if (whileSaving)
            whileSaving();
    }
};

} // namespace

class TestSessionThread : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void monitorValuesHandedOver();
    void windowChangesTakenInTheirOrder_data();
    void windowChangesTakenInTheirOrder();
    void windowChangeDuringJobStaysOnWindow_data();
    void windowChangeDuringJobStaysOnWindow();
    void offlineDuringSpecialAccessLeavesItRelocked();
    void offlineDuringUploadStopsAtAStep();
    void offlineDuringTraceIsNoCommunicationError();
    void endDuringSpecialAccessLeavesItRelocked_data();
    void endDuringSpecialAccessLeavesItRelocked();
    void endDuringSpecialWriteSendsOnlyTheRelock();
    void endDuringSearchSendsNoFurtherTry_data();
    void endDuringSearchSendsNoFurtherTry();
    void changesReachWindowWhileAJobMakesNoCall();

private:
    // The session online on its thread to a simulated controller whose every reply comes
    // lateMs after the request; Timer1 polls unless poll is false.
    void startOnline(int lateMs, bool poll, int svSelect = 1);
    // The session on its thread without a line.
    void startWithoutLine();
    QStringList requests() const;
    void goOffline();

    std::unique_ptr<TestEnvironment> m_dir;
    std::unique_ptr<vq7rsim::Simulator> m_sim;
    ScriptedMessageService m_messages;
    ThreadCheckingHost m_host;
    std::unique_ptr<SessionThread> m_thread;
    SessionTimers *m_timers = nullptr;
    RequestJobs *m_jobs = nullptr;
    ConnectionSearch *m_search = nullptr;
};

void TestSessionThread::initTestCase()
{
    qputenv("VQMONITOR_LANG", "en");
}

void TestSessionThread::init()
{
    m_dir = std::make_unique<TestEnvironment>();
    m_messages = ScriptedMessageService();
    SetMessageService(&m_messages);
    m_host = ThreadCheckingHost();
    m_host.callsFrom = QThread::currentThread();
}

void TestSessionThread::cleanup()
{
    m_thread.reset();
    m_sim.reset();
    SetMessageService(nullptr);
    ResetDataModel();
    m_dir.reset();
}

void TestSessionThread::startOnline(int lateMs, bool poll, int svSelect)
{
    vq7rsim::Config config;
    config.protocol = vq7rsim::Protocol::ModbusAscii;
    config.station = 1;
    config.options = options(svSelect);
    config.processRunning = false;
    config.unlockWord = 0x1234;
    m_sim = std::make_unique<vq7rsim::Simulator>(config);
    QString why;
    QVERIFY2(m_sim->start(&why), qPrintable(why));
    if (lateMs > 0) {
        vq7rsim::Fault late;
        QVERIFY(late.parse(QStringLiteral("late,ms=%1").arg(lateMs), &why));
        m_sim->addFault(late);
    }

    UnlockWord = QStringLiteral("1234");
    SetSpecialAdr();
    m_thread = std::make_unique<SessionThread>(m_host);
    auto *root = new QObject;
    m_timers = new SessionTimers(root);
    m_jobs = new RequestJobs(m_thread->sessionHost(), *m_timers, root);
    m_search = new ConnectionSearch(m_thread->sessionHost(), *m_timers, *m_jobs, root);
    m_thread->start(root, m_jobs);
    bool opened = false;
    m_thread->runAndWait([&] {
        opened = openSimulatedLine(*m_sim, vq7rsim::Protocol::ModbusAscii, &why);
        Connectflg = PortOpenflg = Onlineflg = true;
        Mon_option1 = int16_t(config.options.optionWord1());
        Mon_option2 = int16_t(config.options.optionWord2());
        ReqCode = poll ? TimerReq::Poll : TimerReq::Idle;
        m_timers->Timer5->setInterval(50);
        m_timers->Timer1->start();
        m_timers->Timer5->start();
        m_timers->Timer6->start();
    });
    QVERIFY2(opened, qPrintable(why));
}

void TestSessionThread::startWithoutLine()
{
    m_thread = std::make_unique<SessionThread>(m_host);
    auto *root = new QObject;
    m_timers = new SessionTimers(root);
    m_jobs = new RequestJobs(m_thread->sessionHost(), *m_timers, root);
    m_search = new ConnectionSearch(m_thread->sessionHost(), *m_timers, *m_jobs, root);
    m_thread->start(root, m_jobs);
}

QStringList TestSessionThread::requests() const
{
    QStringList list;
    for (const vq7rsim::Exchange &e : m_sim->exchanges())
        list << requestText(e);
    return list;
}

void TestSessionThread::goOffline()
{
    // As the window's Offline button does.
    m_thread->requestStop();
    m_thread->post([this] {
        m_search->Cmd_ONOFF_Click();
        m_jobs->clearStopRequest();
    });
}

void TestSessionThread::monitorValuesHandedOver()
{
    startOnline(0, true, 0);
    // The window's model holds the session's reads once handed over: the set value in
    // use follows the controller's main set value.
    m_sim->setRegisterValue(modbusReg(Param::SV), 321);
    QTRY_VERIFY_WITH_TIMEOUT(MonCurrent.isCurrent(Param::Mon_SV) && Mon_SV == 321, 10000);
    m_sim->setRegisterValue(modbusReg(Param::SV), 322);
    QTRY_VERIFY_WITH_TIMEOUT(MonCurrent.isCurrent(Param::Mon_SV) && Mon_SV == 322, 10000);
    QVERIFY(MonCurrent.isCurrent(Param::Mon_PV));
    QVERIFY(Onlineflg);
    QVERIFY(m_host.calls.contains("refresh"));
    // The status bar's verdict of a read reaches the window.
    QVERIFY(m_host.calls.contains("panel 1 OK"));
    QVERIFY(!m_host.callFromElsewhere);

    // A value the window changes reaches the session with the next command.
    SetData(Param::P_band) = 77;
    int16_t seen = 0;
    m_thread->runAndWait([&] { seen = SetData(Param::P_band); });
    QCOMPARE(seen, int16_t(77));
}

void TestSessionThread::windowChangesTakenInTheirOrder_data()
{
    QTest::addColumn<bool>("earlierEdit");
    QTest::newRow("an earlier edit of the value") << true;
    QTest::newRow("no earlier edit") << false;
}

void TestSessionThread::windowChangesTakenInTheirOrder()
{
    // The window edits a set value while a command of the session runs, then edits it
    // again inside a call the session waits for (its save): the later edit stays, on
    // both sides.
    QFETCH(bool, earlierEdit);
    startWithoutLine();
    m_host.whileSaving = [] { SetData(Param::P_band) = 7; };
    m_thread->post([this] { m_thread->sessionHost().saveSetValues(); });
    if (earlierEdit)
        SetData(Param::P_band) = 5;
    QTRY_VERIFY_WITH_TIMEOUT(m_host.calls.contains("save"), 10000);
    int16_t onSession = 0;
    m_thread->runAndWait([&] { onSession = SetData(Param::P_band); });
    QCOMPARE(onSession, int16_t(7));
    QCOMPARE(SetData(Param::P_band), int16_t(7));
}

void TestSessionThread::windowChangeDuringJobStaysOnWindow_data()
{
    QTest::addColumn<bool>("upload");
    QTest::addColumn<int>("item"); // a set value the job reads from the controller
    QTest::newRow("upload") << true << int(Param::P_band);
    QTest::newRow("round of special reads") << false << int(Param::SV2);
}

void TestSessionThread::windowChangeDuringJobStaysOnWindow()
{
    // The window changes two values and gives a command that talks to the controller for
    // seconds (as going online does); before the session's first call of that job arrives
    // it changes them again. The session takes the later values only when the job has
    // ended, and the window's copy keeps them all the while: neither what the session
    // took of the first values nor what the job reads comes back over them.
    QFETCH(bool, upload);
    QFETCH(int, item);
    startOnline(upload ? 100 : 150, false);
    const int16_t controllerValue = 4321;
    m_sim->setRegisterValue(modbusReg(Param::P_band), controllerValue);
    m_sim->setSpecialValue(vq7rsim::Special::SV2, controllerValue);
    // Only the command below talks.
    m_thread->runAndWait([this] { m_timers->Timer5->stop(); });

    std::atomic<bool> jobDone{false};
    PrnIndex = 1;
    SetData(item) = 11;
    m_thread->post([&, upload] {
        if (upload) {
            m_search->queueUpload();
            m_jobs->Timer1_Timer();
        } else {
            m_jobs->Timer5_Timer();
        }
        jobDone = true;
    });
    PrnIndex = 2;
    SetData(item) = 22;

    QStringList wentBack;
    const auto check = [&] {
        if (PrnIndex != 2)
            wentBack << QStringLiteral("PrnIndex %1").arg(PrnIndex);
        if (SetData(item) != 22)
            wentBack << QStringLiteral("SetData(%1) %2").arg(item).arg(SetData(item));
    };
    m_host.onCall = check;
    const int callsBefore = int(m_host.calls.size());
    QElapsedTimer clock;
    clock.start();
    while (!jobDone && clock.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        check();
    }
    QVERIFY(jobDone);
    m_host.onCall = nullptr;
    // The job talked long enough for the session to hand over on its way.
    QVERIFY2(m_host.calls.size() - callsBefore >= 2, qPrintable(m_host.calls.join(", ")));
    wentBack.removeDuplicates();
    QVERIFY2(wentBack.isEmpty(), qPrintable(wentBack.join(", ")));

    int16_t sessionPrinter = 0, sessionValue = 0;
    m_thread->runAndWait([&] {
        sessionPrinter = PrnIndex;
        sessionValue = SetData(item);
    });
    QCOMPARE(sessionPrinter, int16_t(2));
    QCOMPARE(sessionValue, int16_t(22));
    QCOMPARE(PrnIndex, int16_t(2));
    QCOMPARE(SetData(item), int16_t(22));
}

void TestSessionThread::offlineDuringSpecialAccessLeavesItRelocked()
{
    // Only the periodic special reads talk, each exchange 150 ms: the Offline comes while
    // a special access is open.
    startOnline(150, false);
    const QString unlockRequest = unlock();
    QTRY_VERIFY_WITH_TIMEOUT(requests().contains(unlockRequest), 10000);
    goOffline();
    QTRY_VERIFY_WITH_TIMEOUT(m_host.calls.contains("offline face"), 10000);
    QVERIFY(!Onlineflg);

    // Nothing goes out after the Offline has been taken, and the last access opened was
    // closed again.
    const QStringList seen = requests();
    QTest::qWait(500);
    QCOMPARE(requests(), seen);
    const qsizetype lastUnlock = seen.lastIndexOf(unlockRequest);
    QVERIFY(lastUnlock >= 0);
    QVERIFY2(seen.mid(lastUnlock).contains(kRelock), qPrintable(seen.mid(lastUnlock).join(", ")));
}

void TestSessionThread::offlineDuringUploadStopsAtAStep()
{
    startOnline(100, true);
    m_messages.answers = {MessageAnswer::Yes};
    m_thread->post([this] { m_search->mnuUpload_Click(); });
    const QString flag = W(Param::Transfer_flag, 1);
    const auto readsSinceFlag = [&] {
        const QStringList seen = requests();
        const qsizetype at = seen.indexOf(flag);
        return at < 0 ? 0 : int(seen.size() - at - 1);
    };
    QTRY_VERIFY_WITH_TIMEOUT(readsSinceFlag() >= 5, 20000);
    goOffline();
    QTRY_VERIFY_WITH_TIMEOUT(m_host.calls.contains("offline face"), 10000);

    // The upload ended between two of its reads, far from its end, and let go of its
    // display; what it did not read is not shown as the controller's.
    QVERIFY(m_host.calls.contains("transfer hidden"));
    QVERIFY(readsSinceFlag() < uploadRequests(true).size() - 1);
    QVERIFY(!SetKnown.isKnown(Param::Backlight_time));
    QVERIFY(!Onlineflg);
    const QStringList seen = requests();
    QTest::qWait(500);
    QCOMPARE(requests(), seen);
}

void TestSessionThread::offlineDuringTraceIsNoCommunicationError()
{
    // A healthy line whose replies take 200 ms: the poll is inside a read whenever the
    // Offline comes, and the stop cuts that read short.
    startOnline(200, true);
    m_host.tracing = true;
    QTRY_VERIFY_WITH_TIMEOUT(MonCurrent.isCurrent(Param::Mon_PV) && m_sim->exchanges().size() >= 4, 10000);
    QVERIFY(!ComErrflg);
    const int16_t countBefore = ComErrcnt;
    goOffline();
    QTRY_VERIFY_WITH_TIMEOUT(m_host.calls.contains("offline face"), 10000);
    QVERIFY(m_host.calls.contains("stop trace"));
    m_thread->runAndWait([] {});

    // Going offline is no failure of the line: no notice, no error flag, nothing counted.
    QVERIFY2(!m_host.calls.contains("error notice"), qPrintable(m_host.calls.join(", ")));
    QVERIFY(!ComErrflg);
    QCOMPARE(ComErrcnt, countBefore);
    bool sessionFlag = true;
    int16_t sessionCount = -1;
    m_thread->runAndWait([&] {
        sessionFlag = ComErrflg;
        sessionCount = ComErrcnt;
    });
    QVERIFY(!sessionFlag);
    QCOMPARE(sessionCount, countBefore);
}

void TestSessionThread::endDuringSpecialAccessLeavesItRelocked_data()
{
    QTest::addColumn<bool>("upload");
    QTest::newRow("round of special reads") << false;
    QTest::newRow("upload") << true;
}

void TestSessionThread::endDuringSpecialAccessLeavesItRelocked()
{
    // As offlineDuringSpecialAccessLeavesItRelocked, but the program ends instead: the
    // session sends nothing more but the relock, and the controller is left as found.
    QFETCH(bool, upload);
    startOnline(150, upload);
    const QString unlockRequest = unlock();
    const QString flag = W(Param::Transfer_flag, 1);
    if (upload) {
        m_messages.answers = {MessageAnswer::Yes};
        m_thread->post([this] { m_search->mnuUpload_Click(); });
    }
    const auto accessOpened = [&] {
        const QStringList seen = requests();
        const qsizetype from = upload ? seen.indexOf(flag) : 0;
        return from >= 0 && seen.indexOf(unlockRequest, from) >= 0;
    };
    QTRY_VERIFY_WITH_TIMEOUT(accessOpened(), 30000);
    QElapsedTimer clock;
    clock.start();
    const qsizetype sentBeforeStop = requests().size();
    m_thread->stop();
    qInfo("stopped in %lld ms", clock.elapsed());
    QTRY_VERIFY_WITH_TIMEOUT(requests().mid(requests().lastIndexOf(unlockRequest)).contains(kRelock), 5000);
    QTest::qWait(300);
    const QStringList seen = requests();
    const QStringList sinceUnlock = seen.mid(seen.lastIndexOf(unlockRequest));
    QVERIFY2(sinceUnlock.last() == kRelock, qPrintable(sinceUnlock.join(", ")));
    // One relock with its two tries (0.6 s), not repeated: the running read is cut short
    // and nothing but the relock goes out after the stop (a try already on its way may
    // have reached the controller as the stop came).
    QVERIFY2(sinceUnlock.count(kRelock) <= 2, qPrintable(sinceUnlock.join(", ")));
    const QStringList afterStop = seen.mid(sentBeforeStop);
    QVERIFY2(afterStop.count() - afterStop.count(kRelock) <= 1, qPrintable(afterStop.join(", ")));
}

void TestSessionThread::endDuringSpecialWriteSendsOnlyTheRelock()
{
    // The controller answers no native request: the program ends while a write of the
    // set value waits for the reply to its first special write. That write sends no
    // further try; only the relock of the special access goes out after it.
    startOnline(0, false, 0);
    vq7rsim::Fault silentNative;
    QString why;
    QVERIFY(silentNative.parse(QStringLiteral("silence,native"), &why));
    m_sim->addFault(silentNative);
    m_thread->post([this] {
        SetItem = Param::SV;
        SetData(Param::SV) = 123;
        m_jobs->WriteRequest();
    });
    const QRegularExpression specialWrite(QStringLiteral("q .*"));
    QTRY_VERIFY_WITH_TIMEOUT(requests().indexOf(specialWrite) >= 0, 10000);
    m_thread->stop();
    QTest::qWait(300);
    const QStringList seen = requests();
    const QStringList after = seen.mid(seen.indexOf(specialWrite) + 1);
    QVERIFY2(!after.isEmpty() && after.count(kRelock) == after.size(), qPrintable(after.join(", ")));
}

void TestSessionThread::endDuringSearchSendsNoFurtherTry_data()
{
    QTest::addColumn<int>("search");
    QTest::newRow("probe with the stored settings") << 1;
    QTest::newRow("port scan (its relock first)") << 0;
    QTest::newRow("full search") << 2;
}

void TestSessionThread::endDuringSearchSendsNoFurtherTry()
{
    // The controller on COM1 has fallen silent: the program ends while the search waits
    // for the reply to its first try, and no further try goes out.
    QFETCH(int, search);
    m_sim = std::make_unique<vq7rsim::Simulator>();
    QString why;
    QVERIFY2(m_sim->start(&why), qPrintable(why));
    m_sim->addFault(vq7rsim::Fault());
    qputenv("TAVRELCOMM_COM1", QFile::encodeName(m_sim->slavePath()));
    for (int i = 2; i <= 8; ++i)
        qputenv(QByteArray("TAVRELCOMM_COM") + QByteArray::number(i), "/nonexistent/vq7r-port");
    NewRegKey = true;
    RegWriteCommSettings(QStringLiteral("COM1"), QStringLiteral("9600"), QStringLiteral("7"),
                         QStringLiteral("1"), QStringLiteral("EVEN"));
    strAdr = QStringLiteral("01");
    RegWriteStation();
    Protocol = ProtocolNo::ModbusAscii;
    RegWriteProtocol();
    // As read from the stored settings at start (the full search keeps them).
    Databit = QStringLiteral("7");
    Stopbit = QStringLiteral("1");
    Parity = QStringLiteral("EVEN");

    startWithoutLine();
    m_thread->post([this, search] {
        if (search == 0)
            m_search->checkcommunicate();
        else if (search == 1)
            m_search->checkcommunicate1();
        else
            m_search->checkcommunicate2();
    });
    QTRY_VERIFY_WITH_TIMEOUT(!m_sim->exchanges().isEmpty(), 10000);
    const QStringList sent = requests();
    m_thread->stop();
    // What was on its way has reached the simulator.
    QTest::qWait(300);
    QCOMPARE(requests(), sent);
    QCOMPARE(sent.size(), 1);
}

void TestSessionThread::changesReachWindowWhileAJobMakesNoCall()
{
    // A command that changes a value and then waits in an event loop of its own (as
    // Wait_timer does) without a call on the window: the window has the value before
    // the command ends.
    startWithoutLine();
    std::atomic<bool> release{false};
    m_thread->post([&release] {
        SetData(Param::P_band) = 9;
        QEventLoop loop;
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, &loop, [&] {
            if (release.load())
                loop.quit();
        });
        look.start(10);
        loop.exec();
    });
    QTRY_VERIFY_WITH_TIMEOUT(SetData(Param::P_band) == 9, 10000);
    release.store(true);
    // And what the session does after that reaches the window too.
    int16_t onSession = 0;
    m_thread->runAndWait([&] { onSession = SetData(Param::P_band); });
    QCOMPARE(onSession, int16_t(9));
}

QTEST_GUILESS_MAIN(TestSessionThread)
#include "tst_sessionthread.moc"
