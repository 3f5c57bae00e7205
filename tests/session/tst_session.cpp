// The controller session without a window: the request jobs and the connection search
// against the simulated controller on a pseudo-terminal, with a host that records what
// the session asks of the window, in order.
#include "RecordingHost.h"

#include "ConnectionSearch.h"
#include "LineExpect.h"
#include "RequestJobs.h"
#include "SessionTimers.h"

#include "SettingsStore.h"
#include "StringTable.h"
#include "TestEnvironment.h"

#include <QtTest>

#include <QTimer>

using namespace jobstest;
using vq7rsim::Fault;
using SimProtocol = vq7rsim::Protocol;

// These tests drive the request jobs and the connection search by setting the global data model
// and calling the timer handlers directly. They then compare three things with the expected
// outcome: the calls the host recorded, the globals, and what reached the simulator. A test builds
// its session with makeSession, or with startOnline when it needs an open line, and cleanup takes
// it down after each data row. Expected calls are written as one text with bars between them. The
// declaration below lets a test data column carry the simulator's protocol type.
Q_DECLARE_METATYPE(vq7rsim::Protocol)

namespace {

// Stands in for a serial port that cannot be opened.
const char *nowhere = "/nonexistent/vq7r-port";

// The tokens <n> in a list of calls stand for string n of the table.
QStringList calls(const QString &text)
{
    // Splitting comes before the strings are put in, so a bar inside a table string cannot break
    // an entry. Trailing blanks stay, which matters for entries such as "panel 4 " that mean an
    // emptied panel.
    QStringList list = text.split(QLatin1Char('|'));
    static const QRegularExpression token(QStringLiteral("<(\\d+)>"));
    for (QString &call : list) {
        // Only the first token of an entry is looked up. In "panel 4 <453>" the whole match
        // "<453>" is replaced by string 453, and "panel 4 " stays.
        const QRegularExpressionMatch m = token.match(call);
        if (m.hasMatch())
            call.replace(m.captured(0), LoadResString(m.captured(1).toInt()));
    }
    return list;
}

} // namespace

class TestSession : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void writeVerdicts_data();
    void writeVerdicts();
    void watchdog();
    void transferStoppedByClosedPort_data();
    void transferStoppedByClosedPort();
    void searchPutsBackStoredSettings_data();
    void searchPutsBackStoredSettings();

private:
    // The session online to a simulated controller at station 1, 9600 7E1.
    void startOnline(SimProtocol protocol, const vq7rsim::ModelOptions &o);
    // Must run before a test changes ports or settings, because it starts a new environment and
    // resets the port variables.
    void makeSession();
    QStringList requests() const;

    std::unique_ptr<TestEnvironment> m_dir;
    // requests() reads the first simulator, while startOnline uses the one added last; they are
    // the same one because cleanup empties the list after each row.
    std::vector<std::unique_ptr<vq7rsim::Simulator>> m_sims;
    ScriptedMessageService m_messages;
    RecordingHost m_host;
    std::unique_ptr<SessionTimers> m_timers;
    std::unique_ptr<RequestJobs> m_jobs;
    std::unique_ptr<ConnectionSearch> m_search;
};

void TestSession::initTestCase()
{
    qputenv("VQMONITOR_LANG", "en");
}

void TestSession::makeSession()
{
    m_dir = std::make_unique<TestEnvironment>();
    m_messages = ScriptedMessageService();
    SetMessageService(&m_messages);
    // Host and message service are reset by assignment, so they keep their addresses, which the
    // session objects and SetMessageService are given.
    m_host = RecordingHost();
    // The order follows the constructors: the jobs need the timers, and the search needs both.
    m_timers = std::make_unique<SessionTimers>();
    m_jobs = std::make_unique<RequestJobs>(m_host, *m_timers);
    m_search = std::make_unique<ConnectionSearch>(m_host, *m_timers, *m_jobs);
    m_search->probeTimeOut = 40; // the simulator answers within milliseconds
    // COM1 to COM8 all point nowhere at first. A test that wants a controller on one of them sets
    // that variable after this call.
    for (int i = 1; i <= 8; ++i)
        qputenv(QByteArray("TAVRELCOMM_COM") + QByteArray::number(i), nowhere);
    SetSpecialAdr();
}

void TestSession::startOnline(SimProtocol protocol, const vq7rsim::ModelOptions &o)
{
    makeSession();
    UnlockWord = QStringLiteral("1234");
    vq7rsim::Config config;
    config.protocol = protocol;
    config.station = 1;
    config.options = o;
    config.processRunning = false;
    // The same digits as UnlockWord, read as hexadecimal: 0x1234 is 4660 in decimal. Change both
    // together.
    config.unlockWord = 0x1234;
    m_sims.push_back(std::make_unique<vq7rsim::Simulator>(config));
    QString why;
    QVERIFY2(m_sims.back()->start(&why), qPrintable(why));
    QVERIFY2(openSimulatedLine(*m_sims.back(), protocol, &why), qPrintable(why));
    // The flags are set by hand, as no connection search has run here that could set them.
    Connectflg = PortOpenflg = Onlineflg = true;
    // The option words come from the same options as the simulator's, so the session's picture of
    // the controller agrees with what answers on the line.
    Mon_option1 = int16_t(o.optionWord1());
    Mon_option2 = int16_t(o.optionWord2());
}

void TestSession::cleanup()
{
    // Users go before what they use: the search refers to the jobs and timers, the jobs to the
    // timers. The line goes before the simulators at its other end.
    m_search.reset();
    m_jobs.reset();
    m_timers.reset();
    VQ7RCom.reset();
    m_sims.clear();
    SetMessageService(nullptr);
    m_dir.reset();
}

QStringList TestSession::requests() const
{
    // The exchanges come out as text in the order the simulator lists them. At least one simulator
    // must have been added.
    QStringList list;
    for (const vq7rsim::Exchange &e : m_sims.front()->exchanges())
        list << requestText(e);
    return list;
}

// ---------------------------------------------------------------- write verdicts

void TestSession::writeVerdicts_data()
{
    QTest::addColumn<SimProtocol>("protocol");
    QTest::addColumn<int>("item");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<int>("after"); // SetData(item) afterwards
    QTest::addColumn<QString>("calls");
    // The columns after the outcome are the value SetData(item) must hold at the end and the
    // calls. Here 30 is accepted and stays; the next two rows also ask for 30 but must end at 10.
    QTest::newRow("accepted") << SimProtocol::ModbusAscii << 13 << 30 << "accept" << 30
                              << "panel 4 <453>|panel 1 OK|panel 4 |panel 1 OK|panel 1 |frames";
    QTest::newRow("keys operated: read back")
        << SimProtocol::ModbusAscii << 13 << 30 << "keys" << 10
        << "panel 4 <453>|panel 1 NG|panel 4 |key notice|panel 4 |panel 1 OK|panel 1 |frames";
    QTest::newRow("no reply: restored") << SimProtocol::ModbusAscii << 13 << 30 << "silence" << 10
                                        << "panel 4 <453>|error notice|panel 4 |error notice|panel 1 |frames";
    QTest::newRow("trivolan AT refused: NG only")
        << SimProtocol::Trivolan << 12 << 1 << "onoff" << 0
        << "panel 4 <453>|panel 1 NG|panel 4 |panel 1 OK|panel 1 |frames";
    // One NG and no text 453 in panel 4: nothing further is reported as written after the first
    // refusal, and item 58 ends at 0 instead of 200.
    QTest::newRow("SV2 with SV refused first")
        << SimProtocol::ModbusAscii << 58 << 200 << "keys" << 0 << "panel 1 NG|panel 4 |key notice|frames";
}

void TestSession::writeVerdicts()
{
    QFETCH(SimProtocol, protocol);
    QFETCH(int, item);
    QFETCH(int, value);
    QFETCH(QString, outcome);
    QFETCH(int, after);
    QFETCH(QString, calls);
    startOnline(protocol, options(1));
    auto &sim = *m_sims.front();
    SetData(Param::SV) = 100;
    SetData(Param::P_band) = 10;
    if (outcome == "onoff")
        sim.setRegisterValue(0x0004, 0); // AT cannot run under ON/OFF control
    // The old value must be kept before the new one goes in. In the row without a reply,
    // SetData(13) is 10 here, 30 for the write and 10 again at the end.
    OldData(item) = SetData(item);
    SetData(item) = int16_t(value);
    SetItem = int16_t(item);
    if (outcome == "keys")
        sim.setKeyOperation(true);
    // A default Fault leaves the session's requests without a reply.
    if (outcome == "silence")
        sim.addFault(Fault{});

    m_jobs->WriteRequest();
    QVERIFY(m_timers->Timer1->isActive());
    // WriteRequest has to leave Timer1 running. The test stops it and calls the handler itself, so
    // the rest of the job is over when that call returns.
    m_timers->Timer1->stop();
    m_jobs->Timer1_Timer();

    // Every panel text and notice in the order the job gave them.
    QCOMPARE(m_host.calls, ::calls(calls));
    QCOMPARE(int(SetData(item)), after);
    QCOMPARE(ReqCode, int16_t(TimerReq::Poll));
    const bool keyNotice = outcome == "keys";
    QCOMPARE(m_timers->Timer3->isActive(), keyNotice);
    QCOMPARE(m_messages.beeps, keyNotice ? 1 : 0);
    // A refusal is still an answer, so only the silent controller counts as a communication error.
    QCOMPARE(ComErrflg, outcome == "silence");
    if (outcome == "accept")
        QCOMPARE(int(sim.registerValue(modbusReg(item))), value);

    // Timer3 takes the key-operation notice away again.
    m_host.calls.clear();
    // This runs for every row: the handler hides the notice even where none was shown.
    m_jobs->Timer3_Timer();
    QCOMPARE(m_host.calls, QStringList{"key notice hidden"});
    QVERIFY(!m_timers->Timer3->isActive());
}

// ---------------------------------------------------------------- watchdog

void TestSession::watchdog()
{
    startOnline(SimProtocol::ModbusRtu, options(0));
    // The timers have to run first, or the check at the end that they are stopped would prove
    // nothing.
    for (QTimer *t : {m_timers->Timer1, m_timers->Timer5, m_timers->Timer6})
        t->start();
    m_host.tracing = true;
    Uploadflg = true;

    // A tick without an error takes the notice away and counts nothing.
    ComErrflg = false;
    m_jobs->Timer6_Timer();
    QCOMPARE(m_host.calls, QStringList{"error notice hidden"});
    m_host.calls.clear();
    // Four ticks with an error must change nothing on the window and leave the port open; the
    // fifth one, below, closes it. The flag is set anew before each tick.
    for (int n = 1; n <= 4; ++n) {
        ComErrflg = true;
        m_jobs->Timer6_Timer();
    }
    QVERIFY(m_host.calls.isEmpty());
    QVERIFY(Onlineflg && PortOpenflg);

    ComErrflg = true;
    m_jobs->Timer6_Timer();
    // Only the watchdog gives the button its own palette back.
    QCOMPARE(m_host.calls,
             QStringList({"transfer hidden but bars", "panel 4 ", "stop trace", "offline face, palette", "forget"}));
    QVERIFY(!Onlineflg && !PortOpenflg && !ComErrflg && !Uploadflg);
    // The count starts from 0 again, so errors from before the closing do not shorten the next run
    // of five.
    QCOMPARE(ComErrcnt, int16_t(0));
    QVERIFY(!m_host.tracing);
    for (QTimer *t : {m_timers->Timer1, m_timers->Timer5, m_timers->Timer6})
        QVERIFY(!t->isActive());
    // A trace was running: the message says that logging has stopped.
    QCOMPARE(shownTexts(m_messages), QStringList{LoadResStrings({274, 275, 276, 277, 278, 830, 831})});
    QString stored;
    // Read from the store, since the Protocol variable would not show whether a value was saved.
    QVERIFY(RegRead("Protocol", stored));
    QCOMPARE(stored, QString("1"));
}

// ---------------------------------------------------------------- a transfer stopped by a closed port

void TestSession::transferStoppedByClosedPort_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("closer");
    QTest::addColumn<QString>("calls");
    // A row's list has three parts: the start of the transfer, the calls of whatever closes the
    // port, and the job's own clearing up once it notices. The first two texts here differ in that
    // only the watchdog hides part of the transfer display and resets the palette.
    const QString watchdog = "transfer hidden but bars|panel 4 |stop trace|offline face, palette|forget";
    const QString button = "stop trace|offline face|forget";
    const QString stopped = "transfer hidden|panel 1 |panel 4 |frames";
    // The + binds more tightly than <<, so the parts are joined into one value for the last
    // column.
    QTest::newRow("upload, watchdog") << int(TimerReq::Upload) << "watchdog"
                                      << "panel 1 OK|transfer 502|" + watchdog + "|" + stopped;
    QTest::newRow("upload, Offline button") << int(TimerReq::Upload) << "offline"
                                            << "panel 1 OK|transfer 502|" + button + "|" + stopped;
    QTest::newRow("download, watchdog") << int(TimerReq::Download) << "watchdog"
                                        << "panel 1 OK|transfer 501|" + watchdog + "|" + stopped;
    QTest::newRow("download of the kept values, Offline button")
        << int(TimerReq::DownloadOld) << "offline" << "panel 1 OK|transfer 501|" + button + "|" + stopped;
}

void TestSession::transferStoppedByClosedPort()
{
    QFETCH(int, code);
    QFETCH(QString, closer);
    QFETCH(QString, calls);
    startOnline(SimProtocol::ModbusAscii, options(0));
    for (QTimer *t : {m_timers->Timer1, m_timers->Timer5, m_timers->Timer6})
        t->start();
    Mon_status = 0;
    // Uploads start with this flag false and downloads with it true. A stopped transfer must leave
    // it as it was, which is checked at the end.
    Setdataflg = code != TimerReq::Upload;
    const bool setdataBefore = Setdataflg;
    Uploadflg = code == TimerReq::Upload;
    Downloadflg = !Uploadflg;
    bool inside = false;
    // Queued before the job starts, because Timer1_Timer returns only when the job is over. The
    // job waits in an event loop, and that loop runs this function in the middle of the transfer.
    // The captured locals are still alive then.
    QTimer::singleShot(0, m_jobs.get(), [&] {
        inside = m_jobs->isBusy() && !m_jobs->WaitDoneflg;
        if (closer == "watchdog") {
            ComErrflg = true;
            // With four errors already counted, this single tick is the fifth and closes the port.
            ComErrcnt = 4;
            m_jobs->Timer6_Timer();
        } else {
            m_search->Cmd_ONOFF_Click();
        }
    });
    ReqCode = int16_t(code);
    m_jobs->Timer1_Timer();

    // Shows that the port was closed while the job was waiting; had the function not run, or run
    // outside a wait, inside would still be false.
    QVERIFY(inside);
    QVERIFY(!PortOpenflg && !Onlineflg);
    // Nothing after the transfer flag: no exchange on the closed port, nothing stored,
    // no progress shown and the transfer display gone.
    QCOMPARE(requests(), QStringList{W(Param::Transfer_flag, 1)});
    QCOMPARE(m_host.calls, ::calls(calls));
    QCOMPARE(Setdataflg, setdataBefore);
    QVERIFY(!Uploadflg && !Downloadflg);
    QVERIFY(!m_host.commErrorShown);
    QCOMPARE(m_host.panels[3], QString());
    for (QTimer *t : {m_timers->Timer1, m_timers->Timer5, m_timers->Timer6})
        QVERIFY(!t->isActive());
}

// ---------------------------------------------------------------- the search puts the stored settings back

void TestSession::searchPutsBackStoredSettings_data()
{
    QTest::addColumn<bool>("portScan");
    QTest::addColumn<QString>("calls");
    // Only the port scan ends by unloading the window; the full search leaves it open with its
    // menus on.
    QTest::newRow("port scan") << true << "menus off|menus on|panel 1 |redraw|menus on|panel 1 |unload";
    QTest::newRow("full search") << false << "search notice|search notice hidden|redraw|menus on|panel 1 ";
}

void TestSession::searchPutsBackStoredSettings()
{
    // A Modbus RTU controller at station 12 that the search does not meet: the scan asks
    // in Modbus ASCII at station 01, the full search finds no port it can open.
    QFETCH(bool, portScan);
    QFETCH(QString, calls);
    makeSession();
    if (portScan) {
        vq7rsim::Config c;
        c.protocol = SimProtocol::ModbusRtu;
        c.station = 12;
        c.speed = 19200;
        c.dataBits = 8;
        c.parity = vq7rsim::Parity::None;
        c.stopBits = 2;
        c.processRunning = false;
        m_sims.push_back(std::make_unique<vq7rsim::Simulator>(c));
        QString why;
        QVERIFY2(m_sims.back()->start(&why), qPrintable(why));
        // Takes the place of the path set by makeSession, so COM3 is the one port the scan can
        // open.
        qputenv("TAVRELCOMM_COM3", m_sims.back()->slavePath().toLocal8Bit());
    }
    NewRegKey = true;
    RegWriteCommSettings("COM3", "19200", "8", "2", "NONE");
    // The writers of station and protocol take no argument, so the global has to be set before
    // each call.
    strAdr = "12";
    RegWriteStation();
    Protocol = ProtocolNo::ModbusRtu;
    RegWriteProtocol();
    ReadStoredCommSettings();
    // Taken after the stored settings are loaded and before the search tries its own; this is the
    // state that has to come back.
    const CommSetting before = CurrentCommSetting();

    if (portScan) {
        Comsetflg = false;
        m_search->checkcommunicate();
        QCOMPARE(shownTexts(m_messages), QStringList{LoadResString(260)});
    } else {
        m_search->checkcommunicate2();
        QCOMPARE(shownTexts(m_messages), QStringList{MessageText({451, 270})});
        QVERIFY(!m_host.searchShown);
        // Every wait cursor the search has put up must be taken back or cleared by now.
        QCOMPARE(m_host.waitCursors, 0);
    }
    QCOMPARE(m_host.calls, ::calls(calls));
    QVERIFY(!PortOpenflg && !Connectflg);
    const CommSetting now = CurrentCommSetting();
    QCOMPARE(now.Port, before.Port);
    QCOMPARE(now.Speed, before.Speed);
    QCOMPARE(now.Databit, before.Databit);
    QCOMPARE(now.Stopbit, before.Stopbit);
    QCOMPARE(now.Parity, before.Parity);
    // Station and protocol are compared with the values written above and not with the earlier
    // copy, so a wrong load before the search would show here too.
    QCOMPARE(now.strAdr, QString("12"));
    QCOMPARE(now.Protocol, int16_t(ProtocolNo::ModbusRtu));
}

// Creates the application object that the timers and event loops need.
QTEST_MAIN(TestSession)
#include "tst_session.moc"
