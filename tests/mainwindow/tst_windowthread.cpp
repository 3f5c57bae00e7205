// The window as the program runs it, with the controller session on its own thread, over
// the simulated controller on a pseudo-terminal: the operator's clicks are handled while
// the session is inside an exchange.
#include "MainDisp.h"
#include "SessionThread.h"

#include "DataModel.h"
#include "MessageService.h"
#include "SettingsStore.h"
#include "StringTable.h"
#include "TestEnvironment.h"
#include "Vq7rSimulator.h"
#include "chart/Tavrel_ChartCtl.h"

#include <QtTest>

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTabBar>
#include <QTabWidget>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

QStringList shownTexts(const ScriptedMessageService &messages)
{
    QStringList texts;
    for (const MessageRequest &m : messages.shown)
        texts << m.text;
    return texts;
}

// Ends the run with a failure when the watched code has not returned in time: a wait that
// never ends shows as a failing test, not as a run stopped by its time limit.
class HangGuard
{
public:
    HangGuard(const char *what, int ms)
        : m_watch([this, what, ms] {
              std::unique_lock<std::mutex> lock(m_mutex);
              if (!m_ended.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_returned; }))
                  qFatal("%s did not return within %d ms", what, ms);
          })
    {
    }
    ~HangGuard()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_returned = true;
        }
        m_ended.notify_all();
        m_watch.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ended;
    bool m_returned = false;
    std::thread m_watch;
};

// Boxes answered from the script, each with the time it was asked since the clock started.
class TimedMessages : public ScriptedMessageService
{
public:
    QElapsedTimer clock;
    QList<qint64> askedAtMs;
    MessageAnswer show(const MessageRequest &request) override
    {
        askedAtMs << (clock.isValid() ? clock.elapsed() : -1);
        return ScriptedMessageService::show(request);
    }
    bool asked(int textId) const
    {
        return std::any_of(shown.begin(), shown.end(),
                           [&](const MessageRequest &r) { return r.text == LoadResString(textId); });
    }
};

} // namespace

// A step of a test that verifies inside: the test ends where it failed.
#define STEP(call)                                                                                           \
    do {                                                                                                     \
        call;                                                                                                \
        if (QTest::currentTestFailed())                                                                      \
            return;                                                                                          \
    } while (false)

class TestWindowThread : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void clicksTakenInsideAnExchange();
    void endWhileTheSessionWaitsOnTheWindow_data();
    void endWhileTheSessionWaitsOnTheWindow();
    void offlineDuringTraceIsNoCommunicationError();
    void firstOnlineClickAfterStartIsTaken();
    void uploadAskedAtTheClickOnALateLine();
    void downloadAskedAtTheClickOnALateLine();

private:
    // The window with its session on its own thread, over a simulated controller found by
    // the start-up search with the stored settings (COM1, 9600 7E1, Modbus ASCII, station
    // 1). The search is started unless search is false.
    void openWindow(bool search = true);
    void goOnline();
    // From now on every reply comes lateMs late; returns once the session has sent a new
    // request, so that the exchange it waits for has only begun.
    void makeLineLate(int lateMs);
    bool waitingSignShown() const;

    std::unique_ptr<TestEnvironment> m_env;
    TimedMessages m_messages;
    std::unique_ptr<vq7rsim::Simulator> m_sim;
    std::unique_ptr<MainDisp> m_window;
};

void TestWindowThread::init()
{
    // Both models start from their defaults: the window's here, the session's on a thread
    // of its own for each test function.
    m_env = std::make_unique<TestEnvironment>();
    m_messages = TimedMessages();
    SetMessageService(&m_messages);
}

void TestWindowThread::cleanup()
{
    // The session's thread resets its own model as it ends; the window's is reset here,
    // so the next test function starts from neither.
    m_window.reset();
    m_sim.reset();
    SetMessageService(nullptr);
    ResetDataModel();
    m_env.reset();
}

void TestWindowThread::openWindow(bool search)
{
    vq7rsim::Config config;
    config.processRunning = false;
    m_sim = std::make_unique<vq7rsim::Simulator>(config);
    QString error;
    QVERIFY2(m_sim->start(&error), qPrintable(error));
    qputenv("TAVRELCOMM_COM1", QFile::encodeName(m_sim->slavePath()));
    for (int i = 2; i <= 8; ++i)
        qputenv(QByteArray("TAVRELCOMM_COM") + QByteArray::number(i), "/nonexistent/vq7r-port");

    SetSpecialAdr();
    SetDefaultSetData();
    NewRegKey = true;
    RegWriteCommSettings(QStringLiteral("COM1"), QStringLiteral("9600"), QStringLiteral("7"),
                         QStringLiteral("1"), QStringLiteral("EVEN"));
    strAdr = QStringLiteral("01");
    RegWriteStation();
    Protocol = 0;
    RegWriteProtocol();

    m_window = std::make_unique<MainDisp>(m_env->path(), nullptr, MainDisp::SessionPlacement::OwnThread);
    m_window->show();
    if (!search)
        return;
    m_window->startConnectionSearch();
    QTRY_VERIFY_WITH_TIMEOUT(Connectflg && PortOpenflg, 20000);
    // The search has ended on the session's side too.
    m_window->sessionThread()->runAndWait([] {});
}

void TestWindowThread::goOnline()
{
    m_window->Cmd_ONOFF->click();
    QTRY_VERIFY_WITH_TIMEOUT(Onlineflg && MonCurrent.isCurrent(Param::Mon_PV), 20000);
}

void TestWindowThread::makeLineLate(int lateMs)
{
    vq7rsim::Fault late;
    QString why;
    QVERIFY(late.parse(QStringLiteral("late,ms=%1").arg(lateMs), &why));
    m_sim->addFault(late);
    m_sim->clearExchanges();
    // A request already on its way when the fault came may still be answered in time.
    QTRY_VERIFY_WITH_TIMEOUT(!m_sim->exchanges().isEmpty() &&
                                 m_sim->exchanges().last().note.contains(QLatin1String("late")),
                             10000);
}

bool TestWindowThread::waitingSignShown() const
{
    const auto *sign = m_window->findChild<QLabel *>(QStringLiteral("waitingSign"));
    return sign && sign->isVisible() && !sign->text().isEmpty();
}

void TestWindowThread::clicksTakenInsideAnExchange()
{
    STEP(openWindow());
    MainDisp &w = *m_window;
    // Two clicks on Online before the window has shown it: online once, and it stays.
    w.Cmd_ONOFF->click();
    w.Cmd_ONOFF->click();
    QTRY_VERIFY_WITH_TIMEOUT(Onlineflg && MonCurrent.isCurrent(Param::Mon_PV), 20000);
    w.sessionThread()->runAndWait([] {});
    QVERIFY(Onlineflg);

    // The controller falls silent: the session's next read waits out its tries.
    m_sim->addFault(vq7rsim::Fault());
    const qsizetype before = m_sim->exchanges().size();
    QTRY_VERIFY_WITH_TIMEOUT(m_sim->exchanges().size() > before, 5000);
    const qsizetype firstTry = m_sim->exchanges().size();

    // Inside that read the window answers: the tab changes, and the read has not yet
    // sent all its tries.
    QTabBar *tabs = w.SSTab1->tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
    QCOMPARE(w.SSTab1->currentIndex(), 1);
    QVERIFY(m_sim->exchanges().size() < firstTry + 2);

    // Offline is taken as soon as the running read is cut short, and then nothing is
    // sent any more.
    w.Cmd_ONOFF->click();
    QTRY_VERIFY_WITH_TIMEOUT(!Onlineflg, 5000);
    const qsizetype atOffline = m_sim->exchanges().size();
    QTest::qWait(700);
    QCOMPARE(m_sim->exchanges().size(), atOffline);
}

void TestWindowThread::firstOnlineClickAfterStartIsTaken()
{
    // The operator clicks Online as soon as the window shows, while the start-up search
    // still talks to the controller: the click waits for it, says so, and is taken.
    STEP(openWindow(false));
    m_window->startConnectionSearch();
    m_window->Cmd_ONOFF->click();
    QTRY_VERIFY_WITH_TIMEOUT(waitingSignShown(), 500);
    QTRY_VERIFY_WITH_TIMEOUT(Onlineflg && MonCurrent.isCurrent(Param::Mon_PV), 20000);
    QCOMPARE(m_window->Cmd_ONOFF->text(), LoadResString(75));
    QTRY_VERIFY_WITH_TIMEOUT(!waitingSignShown(), 5000);
}

void TestWindowThread::uploadAskedAtTheClickOnALateLine()
{
    STEP(openWindow());
    STEP(goOnline());
    STEP(makeLineLate(1200));

    m_messages.clock.start();
    m_window->mnuUpload->trigger();
    // The question needs no line: it is there while the session still waits for a reply.
    QTRY_VERIFY_WITH_TIMEOUT(m_messages.asked(511), 500);
    qInfo("Upload's question %lld ms after the click", m_messages.askedAtMs.last());
    // Yes: the upload waits for the running exchange, and the window says so.
    QTRY_VERIFY_WITH_TIMEOUT(waitingSignShown(), 500);
    QCOMPARE(m_window->findChild<QLabel *>(QStringLiteral("waitingSign"))->text(), LoadResString(840));

    // Offline still acts; the sign goes once nothing waits any more.
    m_window->Cmd_ONOFF->click();
    QTRY_VERIFY_WITH_TIMEOUT(!Onlineflg, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!waitingSignShown(), 5000);
}

void TestWindowThread::downloadAskedAtTheClickOnALateLine()
{
    STEP(openWindow());
    STEP(goOnline());
    // A download needs a complete set of set values: an upload on the healthy line first.
    m_window->mnuUpload->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(Setdataflg, 20000);
    const int16_t sent = SetData(Param::FirstUser + 10);
    STEP(makeLineLate(1200));

    m_messages.clock.start();
    m_window->mnuDownload->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(m_messages.asked(512), 500);
    QTRY_VERIFY_WITH_TIMEOUT(waitingSignShown(), 500);
    // The session sends what the window showed when the operator said Yes.
    SetData(Param::FirstUser + 10) = int16_t(sent + 1);
    m_window->sessionThread()->flushWindowChanges();
    QTRY_VERIFY_WITH_TIMEOUT(!waitingSignShown(), 20000);
    // Offline ends the download at its next step, so the session can be looked into.
    m_window->Cmd_ONOFF->click();
    QTRY_VERIFY_WITH_TIMEOUT(!Onlineflg, 20000);
    int16_t queued = 0;
    m_window->sessionThread()->runAndWait([&] { queued = OldData(Param::FirstUser + 10); });
    QCOMPARE(queued, sent);
}

void TestWindowThread::endWhileTheSessionWaitsOnTheWindow_data()
{
    QTest::addColumn<bool>("releaseWindow");
    QTest::newRow("the close ends the session") << false;
    QTest::newRow("the window is released") << true;
}

void TestWindowThread::endWhileTheSessionWaitsOnTheWindow()
{
    // The session brings a tab to the front (the communication settings menu does) and
    // waits for the window's thread, which is ending the session at that moment.
    QFETCH(bool, releaseWindow);
    SetSpecialAdr();
    SetDefaultSetData();
    {
        auto w = std::make_unique<MainDisp>(m_env->path(), nullptr, MainDisp::SessionPlacement::OwnThread);
        w->show();
        QSemaphore onItsWay;
        w->sessionThread()->post([&onItsWay] {
            onItsWay.release();
            SetTabStripIndex(1, 1);
        });
        // The window's thread takes no event until the end: the session's call cannot
        // be served before it.
        QVERIFY(onItsWay.tryAcquire(1, 10000));
        QThread::msleep(100);
        {
            HangGuard guard(releaseWindow ? "releasing the window" : "ending the session", 10000);
            if (releaseWindow)
                w.reset();
            else
                w->sessionThread()->stop();
        }
        if (w) {
            // The call given up is not carried out later.
            QCoreApplication::processEvents();
            QCOMPARE(w->SSTab1->currentIndex(), 0);
        }
    }
}

void TestWindowThread::offlineDuringTraceIsNoCommunicationError()
{
    // Notes, for every box shown, whether the communication-error notice was up behind it.
    struct NoticeWatch : ScriptedMessageService
    {
        QWidget *notice = nullptr;
        QList<bool> noticeBehind;
        MessageAnswer show(const MessageRequest &request) override
        {
            noticeBehind << (notice && notice->isVisible());
            return ScriptedMessageService::show(request);
        }
    };
    NoticeWatch messages;
    SetMessageService(&messages);
    auto restoreMessages = qScopeGuard([this] { SetMessageService(&m_messages); });

    STEP(openWindow());
    // A healthy line whose replies take 150 ms: the poll is inside a read whenever the
    // Offline comes.
    vq7rsim::Fault late;
    QString error;
    QVERIFY(late.parse(QStringLiteral("late,ms=150"), &error));
    m_sim->addFault(late);
    MainDisp &w = *m_window;
    messages.notice = w.Text_readmsg2;
    STEP(goOnline());
    w.Tavrel_ChartCtl1->cmdDev_Click(); // PV traced
    w.mnuTrace->trigger();
    QVERIFY2(w.mnuTrace->isChecked(), qPrintable(shownTexts(messages).join(", ")));
    const qsizetype before = m_sim->exchanges().size();
    QTRY_VERIFY_WITH_TIMEOUT(m_sim->exchanges().size() >= before + 3, 10000);
    QVERIFY(!ComErrflg);
    const int16_t countBefore = ComErrcnt;
    messages.noticeBehind.clear();
    messages.shown.clear();

    w.Cmd_ONOFF->click();
    QTRY_VERIFY_WITH_TIMEOUT(!Onlineflg, 10000);
    w.sessionThread()->runAndWait([] {});

    // The trace stopped with its box, and no "Communication error" behind it or after.
    QCOMPARE(messages.shown.size(), 1);
    QVERIFY(messages.shown.first().text.startsWith(LoadResString(500)));
    QCOMPARE(messages.noticeBehind, QList<bool>{false});
    QVERIFY(w.Text_readmsg2->isHidden());
    QVERIFY(!ComErrflg);
    QCOMPARE(ComErrcnt, countBefore);
}

QTEST_MAIN(TestWindowThread)
#include "tst_windowthread.moc"
