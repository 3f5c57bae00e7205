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

#include <QLabel>
#include <QPushButton>
#include <QSemaphore>
#include <QTabBar>
#include <QTabWidget>

#include <chrono>
#include <condition_variable>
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

} // namespace

class TestWindowThread : public QObject
{
    Q_OBJECT
private slots:
    void clicksTakenInsideAnExchange();
    void endWhileTheSessionWaitsOnTheWindow_data();
    void endWhileTheSessionWaitsOnTheWindow();
    void offlineDuringTraceIsNoCommunicationError();
};

void TestWindowThread::clicksTakenInsideAnExchange()
{
    TestEnvironment env;
    ScriptedMessageService messages;
    SetMessageService(&messages);

    vq7rsim::Config config;
    config.processRunning = false;
    vq7rsim::Simulator sim(config);
    QString error;
    QVERIFY2(sim.start(&error), qPrintable(error));
    qputenv("TAVRELCOMM_COM1", QFile::encodeName(sim.slavePath()));
    for (int i = 2; i <= 8; ++i)
        qputenv(QByteArray("TAVRELCOMM_COM") + QByteArray::number(i), "/nonexistent/vq7r-port");

    // The stored settings: COM1, 9600 7E1, Modbus ASCII, station 1.
    SetSpecialAdr();
    SetDefaultSetData();
    NewRegKey = true;
    RegWriteCommSettings(QStringLiteral("COM1"), QStringLiteral("9600"), QStringLiteral("7"), QStringLiteral("1"),
                         QStringLiteral("EVEN"));
    strAdr = QStringLiteral("01");
    RegWriteStation();
    Protocol = 0;
    RegWriteProtocol();

    {
        MainDisp w(env.path(), nullptr, MainDisp::SessionPlacement::OwnThread);
        w.show();
        w.startConnectionSearch();
        QTRY_VERIFY_WITH_TIMEOUT(Connectflg && PortOpenflg, 20000);
        // Two clicks on Online before the window has shown it: online once, and it stays.
        w.Cmd_ONOFF->click();
        w.Cmd_ONOFF->click();
        QTRY_VERIFY_WITH_TIMEOUT(Onlineflg && MonCurrent.isCurrent(Param::Mon_PV), 20000);
        w.sessionThread()->runAndWait([] {});
        QVERIFY(Onlineflg);

        // The controller falls silent: the session's next read waits out its tries.
        sim.addFault(vq7rsim::Fault());
        const qsizetype before = sim.exchanges().size();
        QTRY_VERIFY_WITH_TIMEOUT(sim.exchanges().size() > before, 5000);
        const qsizetype firstTry = sim.exchanges().size();

        // Inside that read the window answers: the tab changes, and the read has not yet
        // sent all its tries.
        QTabBar *tabs = w.SSTab1->tabBar();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
        QCOMPARE(w.SSTab1->currentIndex(), 1);
        QVERIFY(sim.exchanges().size() < firstTry + 2);

        // Offline is taken as soon as the running read is cut short, and then nothing is
        // sent any more.
        w.Cmd_ONOFF->click();
        QTRY_VERIFY_WITH_TIMEOUT(!Onlineflg, 5000);
        const qsizetype atOffline = sim.exchanges().size();
        QTest::qWait(700);
        QCOMPARE(sim.exchanges().size(), atOffline);
    }
    SetMessageService(nullptr);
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
    TestEnvironment env;
    ScriptedMessageService messages;
    SetMessageService(&messages);
    SetSpecialAdr();
    SetDefaultSetData();
    {
        auto w = std::make_unique<MainDisp>(env.path(), nullptr, MainDisp::SessionPlacement::OwnThread);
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
    SetMessageService(nullptr);
    ResetDataModel();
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
    TestEnvironment env;
    NoticeWatch messages;
    SetMessageService(&messages);

    // A healthy line whose replies take 150 ms: the poll is inside a read whenever the
    // Offline comes.
    vq7rsim::Config config;
    config.processRunning = false;
    vq7rsim::Simulator sim(config);
    QString error;
    QVERIFY2(sim.start(&error), qPrintable(error));
    vq7rsim::Fault late;
    QVERIFY(late.parse(QStringLiteral("late,ms=150"), &error));
    sim.addFault(late);
    qputenv("TAVRELCOMM_COM1", QFile::encodeName(sim.slavePath()));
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

    {
        MainDisp w(env.path(), nullptr, MainDisp::SessionPlacement::OwnThread);
        w.show();
        messages.notice = w.Text_readmsg2;
        w.startConnectionSearch();
        QTRY_VERIFY_WITH_TIMEOUT(Connectflg && PortOpenflg, 20000);
        w.Cmd_ONOFF->click();
        QTRY_VERIFY_WITH_TIMEOUT(Onlineflg && MonCurrent.isCurrent(Param::Mon_PV), 20000);
        w.Tavrel_ChartCtl1->cmdDev_Click(); // PV traced
        w.mnuTrace->trigger();
        QVERIFY2(w.mnuTrace->isChecked(), qPrintable(shownTexts(messages).join(", ")));
        const qsizetype before = sim.exchanges().size();
        QTRY_VERIFY_WITH_TIMEOUT(sim.exchanges().size() >= before + 3, 10000);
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
    SetMessageService(nullptr);
    ResetDataModel();
}

QTEST_MAIN(TestWindowThread)
#include "tst_windowthread.moc"
