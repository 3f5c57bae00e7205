// The window as the program runs it, with the controller session on its own thread, over
// the simulated controller on a pseudo-terminal: the operator's clicks are handled while
// the session is inside an exchange.
#include "MainDisp.h"
#include "SessionThread.h"

#include "DataModel.h"
#include "MessageService.h"
#include "SettingsStore.h"
#include "TestEnvironment.h"
#include "Vq7rSimulator.h"

#include <QtTest>

#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>

class TestWindowThread : public QObject
{
    Q_OBJECT
private slots:
    void clicksTakenInsideAnExchange();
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

QTEST_MAIN(TestWindowThread)
#include "tst_windowthread.moc"
