// The window as the program runs it, with the controller session on its own thread, over
// the simulated controller on a pseudo-terminal: the operator's clicks are handled while
// the session is inside an exchange.
#include "EditEntry.h"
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
#include <QGroupBox>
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
    void secondOnlineClickWhileGoingOnline();
    void noWaitingSignWhileABoxAsks_data();
    void noWaitingSignWhileABoxAsks();
    void waitingSignStaysUntilTheUploadBegins();
    void loggingStoppedGoesWhenOnlineAgain();
    void writeTakenOnlyAfterGoingOffline();
    // Last, and its Yes last: the program's end leaves the process's event loops ended.
    void closeQuestionOpenAsTheLineDies_data();
    void closeQuestionOpenAsTheLineDies();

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

void TestWindowThread::writeTakenOnlyAfterGoingOffline()
{
    // An edit's write is asked for while online and taken by the session only after an
    // Offline: nothing is written, no request runs on the closed port, and the value is
    // the window's unsaved edit.
    STEP(openWindow());
    STEP(goOnline());
    MainDisp &w = *m_window;
    w.Cmd_ONOFF->click();
    SetData(Param::P_band) = int16_t(SetData(Param::P_band) + 1);
    w.Edit->WriteRequest(Param::P_band);
    QTRY_VERIFY_WITH_TIMEOUT(!Onlineflg && w.Cmd_ONOFF->text() == LoadResString(74), 10000);
    bool polling = true;
    w.sessionThread()->runAndWait([&] { polling = w.Timer1->isActive(); });
    const QStringList seen = [this] {
        QStringList list;
        for (const vq7rsim::Exchange &e : m_sim->exchanges())
            list << QString::fromLatin1(e.request);
        return list;
    }();
    QTest::qWait(500);
    QVERIFY(!polling);
    QCOMPARE(m_sim->exchanges().size(), seen.size());
    QVERIFY(w.Text_readmsg2->isHidden());
    QVERIFY(DataChangeflg);
}

void TestWindowThread::closeQuestionOpenAsTheLineDies_data()
{
    QTest::addColumn<bool>("close");
    QTest::newRow("No: the notice follows") << false;
    QTest::newRow("Yes: the program ends") << true;
}

void TestWindowThread::closeQuestionOpenAsTheLineDies()
{
    // The line dies and the operator asks to close; while the question is open the
    // watchdog takes the program offline. Its notice does not open over the question,
    // where it would take the operator's answer: after Yes the program ends without it,
    // after No it follows.
    QFETCH(bool, close);
    // Each box runs the window's events while it is open, as a real one does; for each
    // box, how many boxes were open behind it.
    struct NestedBoxes : ScriptedMessageService
    {
        std::function<void()> whileCloseAsked;
        int open = 0;
        QStringList texts;
        QList<int> openBehind;
        MessageAnswer show(const MessageRequest &request) override
        {
            texts << request.text;
            openBehind << open;
            ++open;
            if (request.text == LoadResString(95) && whileCloseAsked)
                whileCloseAsked();
            const MessageAnswer answer = ScriptedMessageService::show(request);
            --open;
            return answer;
        }
    };
    NestedBoxes messages;
    SetMessageService(&messages);
    auto restoreMessages = qScopeGuard([this] { SetMessageService(&m_messages); });

    STEP(openWindow());
    STEP(goOnline());
    MainDisp &w = *m_window;
    bool wentOffline = false;
    messages.whileCloseAsked = [&] {
        wentOffline = QTest::qWaitFor([&] { return w.Cmd_ONOFF->text() == LoadResString(74); }, 30000);
        // The notice comes right behind the offline face.
        QTest::qWait(500);
    };
    messages.answers = {close ? MessageAnswer::Yes : MessageAnswer::No};
    m_sim->addFault(vq7rsim::Fault());
    w.mnuExit->trigger();

    QVERIFY(wentOffline);
    QCOMPARE(messages.texts.value(0), LoadResString(95));
    if (close) {
        QVERIFY(w.programEnding());
        QCOMPARE(messages.texts, QStringList{LoadResString(95)});
        return;
    }
    QVERIFY(!w.programEnding());
    QTRY_VERIFY_WITH_TIMEOUT(messages.texts.size() == 2, 10000);
    QVERIFY(messages.texts.at(1).startsWith(LoadResString(274)));
    QCOMPARE(messages.openBehind, (QList<int>{0, 0}));
}

void TestWindowThread::secondOnlineClickWhileGoingOnline()
{
    // Going online on a late line reads the controller for seconds; the program counts
    // as online from the first read on while the button still offers "Online". A second
    // click on it is a second Online: the program stays online.
    STEP(openWindow());
    MainDisp &w = *m_window;
    vq7rsim::Fault late;
    QString why;
    QVERIFY(late.parse(QStringLiteral("late,ms=1200"), &why));
    m_sim->addFault(late);
    w.Cmd_ONOFF->click();
    QTRY_VERIFY_WITH_TIMEOUT(Onlineflg, 20000);
    QCOMPARE(w.Cmd_ONOFF->text(), LoadResString(74));
    w.Cmd_ONOFF->click();
    QTRY_VERIFY_WITH_TIMEOUT(w.Cmd_ONOFF->text() == LoadResString(75), 30000);
    // Both clicks have been taken.
    bool online = false;
    w.sessionThread()->runAndWait([&] { online = Onlineflg; });
    QVERIFY(online);
    QVERIFY(Onlineflg);
    QCOMPARE(w.Cmd_ONOFF->text(), LoadResString(75));
    QVERIFY2(m_messages.shown.isEmpty(), qPrintable(shownTexts(m_messages).join(", ")));
}

void TestWindowThread::noWaitingSignWhileABoxAsks_data()
{
    QTest::addColumn<int>("scenario");
    QTest::addColumn<int>("boxId");
    QTest::newRow("Online with unsaved data") << 0 << 362;
    QTest::newRow("Offline during a trace") << 1 << 500;
    QTest::newRow("Yes to Upload after going offline") << 2 << 98;
}

void TestWindowThread::noWaitingSignWhileABoxAsks()
{
    // A click's command asks the operator: while its box is open the status bar does not
    // say that the program waits for the controller.
    QFETCH(int, scenario);
    QFETCH(int, boxId);
    struct SignWatch : ScriptedMessageService
    {
        std::function<bool()> signShown;
        std::function<void()> whileUploadAsked;
        QString watched;
        QList<bool> signBehind;
        MessageAnswer show(const MessageRequest &request) override
        {
            if (request.text.startsWith(watched)) {
                // Open longer than a click may wait before the sign shows.
                QTest::qWait(3 * MainDisp::waitingSignDelayMs);
                signBehind << signShown();
            }
            if (request.text == LoadResString(511) && whileUploadAsked)
                whileUploadAsked();
            return ScriptedMessageService::show(request);
        }
    };
    SignWatch messages;
    messages.signShown = [this] { return waitingSignShown(); };
    messages.watched = LoadResString(boxId);
    SetMessageService(&messages);
    auto restoreMessages = qScopeGuard([this] { SetMessageService(&m_messages); });

    STEP(openWindow());
    MainDisp &w = *m_window;
    switch (scenario) {
    case 0:
        // Not to be saved, not to be sent: online with polling only.
        messages.answers = {MessageAnswer::No, MessageAnswer::No};
        DataChangeflg = true;
        w.Cmd_ONOFF->click();
        break;
    case 1:
        STEP(goOnline());
        w.Tavrel_ChartCtl1->cmdDev_Click();
        w.mnuTrace->trigger();
        QVERIFY(w.mnuTrace->isChecked());
        w.Cmd_ONOFF->click();
        break;
    default:
        STEP(goOnline());
        // The program goes offline while the operator reads the question; then Yes.
        messages.whileUploadAsked = [&w] {
            w.Cmd_ONOFF->click();
            (void)QTest::qWaitFor([&w] { return w.Cmd_ONOFF->text() == LoadResString(74); }, 10000);
        };
        w.mnuUpload->trigger();
        break;
    }
    QTRY_VERIFY_WITH_TIMEOUT(!messages.signBehind.isEmpty(), 20000);
    QCOMPARE(messages.signBehind, QList<bool>{false});
    w.sessionThread()->runAndWait([] {});
    QTRY_VERIFY_WITH_TIMEOUT(!waitingSignShown(), 5000);
}

void TestWindowThread::waitingSignStaysUntilTheUploadBegins()
{
    // On a late line the upload asked for waits for the running exchange and then writes
    // its transfer flag before it shows itself: the sign stays until it has.
    STEP(openWindow());
    STEP(goOnline());
    STEP(makeLineLate(1200));
    MainDisp &w = *m_window;
    w.mnuUpload->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(waitingSignShown(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!waitingSignShown(), 20000);
    QVERIFY(!w.Frame4->isHidden());
    QCOMPARE(w.Lbl_UPmsg->text(), LoadResString(502));
    w.Cmd_ONOFF->click();
    QTRY_VERIFY_WITH_TIMEOUT(!Onlineflg, 20000);
}

void TestWindowThread::loggingStoppedGoesWhenOnlineAgain()
{
    STEP(openWindow());
    MainDisp &w = *m_window;
    w.Tavrel_ChartCtl1->cmdDev_Click(); // PV traced
    for (int cycle = 0; cycle < 2; ++cycle) {
        STEP(goOnline());
        QVERIFY(w.panelText(2) != LoadResString(832));
        w.mnuTrace->trigger();
        QVERIFY(w.mnuTrace->isChecked());
        w.Cmd_ONOFF->click();
        QTRY_VERIFY_WITH_TIMEOUT(!Onlineflg && w.Cmd_ONOFF->text() == LoadResString(74), 10000);
        QCOMPARE(w.panelText(2), LoadResString(832));
    }
    STEP(goOnline());
    QVERIFY(w.panelText(2).isEmpty());
}

QTEST_MAIN(TestWindowThread)
#include "tst_windowthread.moc"
