// Finding the controller, the settings dialog, the model-option check and the online
// button, against the simulated controller on pseudo-terminals.
#include "ConnectionSearch.h"
#include "MainDisp.h"
#include "SubDisp_comm.h"

#include "AppServices.h"
#include "DataModel.h"
#include "MessageService.h"
#include "STDComm.h"
#include "Sendcomm.h"
#include "SettingsStore.h"
#include "StringTable.h"
#include "Vq7rSimulator.h"

#include "RequestJobs.h"
#include "TestEnvironment.h"

#include <QtTest>

#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

namespace {
// A path that does not exist, so a port number mapped to it cannot be opened. init gives it to
// COM1 to COM8, and startSim then replaces it for the ports that get a controller.
const char *nowhere = "/nonexistent/vq7r-port";

vq7rsim::Config simConfig(vq7rsim::Protocol protocol, int station, int speed)
{
    vq7rsim::Config c;
    c.protocol = protocol;
    c.station = station;
    c.speed = speed;
    c.processRunning = false;
    return c;
}

// Records every box like the scripted service and lets a test act when one is shown,
// as the operator does before closing it.
class ActingMessageService : public ScriptedMessageService
{
public:
    // The hook runs before the scripted service records the box and picks the answer. What it
    // changes, such as letting go of the keys in portScanKeyOperation, is therefore in place when
    // the code that asked goes on.
    MessageAnswer show(const MessageRequest &request) override
    {
        if (onShow)
            onShow(request);
        return ScriptedMessageService::show(request);
    }
    // May hold references to a test's local variables, while the service outlives every test; init
    // empties it so that no later test calls into a finished one.
    std::function<void(const MessageRequest &)> onShow;
};

// Types into the widget that has the keyboard focus, as the operator does: select
// what the field holds, then the keys.
void typeInto(QComboBox *list, const QString &keys)
{
    list->window()->show();
    // Key events go by the focus, and a widget gets that only in an active window. A failed check
    // here leaves this helper alone: the calling test is marked as failed but runs on.
    QVERIFY(QTest::qWaitForWindowActive(list->window()));
    list->setFocus();
    QVERIFY(list->hasFocus());
    QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(list, keys);
}
} // namespace

// Each test gets a fresh program folder, fresh shared data, a new window and ports that lead
// nowhere, all from init; cleanup takes them down again, also between the rows of one test. A test
// starts the controllers it needs with startSim, puts settings in the store with storeSettings,
// then drives the search, the dialog or the online button. It judges the result by the global
// flags, the stored values and the boxes that m_messages recorded. The slots whose names end in
// _data supply the rows for the slot of the same name without it.
class TestConnection : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void instrumentNumber_data();
    void instrumentNumber();
    void dialogStoresChoices();
    void dialogCloseBoxIsCancel();
    void storedSettingsFoundAtOnce();
    void fullSearchFindsController();
    void fullSearchCancelled();
    void commandsDuringFullSearch_data();
    void commandsDuringFullSearch();
    void typedTextTakenAsTyped_data();
    void typedTextTakenAsTyped();
    void typedNumberProbed_data();
    void typedNumberProbed();
    void portScan();
    void portScanKeyOperation_data();
    void portScanKeyOperation();
    void failedSearchKeepsStoredSettings_data();
    void failedSearchKeepsStoredSettings();
    void onlineNeedsTheCheck_data();
    void onlineNeedsTheCheck();
    void refusedNumberGoesBackToStored_data();
    void refusedNumberGoesBackToStored();
    void settingsMenuPresetsNumber_data();
    void settingsMenuPresetsNumber();
    void modelOptionCheck_data();
    void modelOptionCheck();
    void onlineAndOffline();
    void transferMenus_data();
    void transferMenus();

private:
    vq7rsim::Simulator *startSim(int com, const vq7rsim::Config &config);
    void storeSettings(const QString &port, const QString &speed, int protocol, const QString &station);
    std::unique_ptr<TestEnvironment> m_dir;
    std::unique_ptr<MainDisp> m_win;
    // Held by pointer so that what startSim returned stays valid when a second simulator makes the
    // vector grow; portScanKeyOperation uses its first one after starting another.
    std::vector<std::unique_ptr<vq7rsim::Simulator>> m_sims;
    ActingMessageService m_messages;
};

void TestConnection::initTestCase()
{
    qputenv("VQMONITOR_LANG", "en");
    // The service gets the address of a member, so it is installed once for the whole run, and
    // init only clears what the test before left in it.
    SetMessageService(&m_messages);
}

void TestConnection::init()
{
    // Comes first because it redirects the settings store and resets the shared data; the writes
    // below would otherwise go to another store or be wiped again.
    m_dir = std::make_unique<TestEnvironment>();
    // Environment variables last as long as the process. Without this a port would still name the
    // pseudo-terminal of a simulator that an earlier test has already ended.
    for (int i = 1; i <= 8; ++i)
        qputenv(QByteArray("TAVRELCOMM_COM") + QByteArray::number(i), nowhere);
    SetSpecialAdr();
    SetDefaultSetData();
    NewRegKey = true;
    storeSettings("COM1", "9600", 0, "01");
    Databit = "7";
    Stopbit = "1";
    Parity = "EVEN";
    m_messages.shown.clear();
    m_messages.answers.clear();
    m_messages.hasDefaultAnswer = false;
    m_messages.onShow = nullptr;
    m_win = std::make_unique<MainDisp>(m_dir->path());
    m_win->Search->probeTimeOut = 40; // the simulator answers within milliseconds
}

void TestConnection::cleanup()
{
    // The window goes first, while the port, the simulators and the folder it worked with still
    // exist. The port follows before the simulators that hold the other end of its line, and the
    // temporary folder goes last.
    m_win.reset();
    VQ7RCom.reset();
    m_sims.clear();
    m_dir.reset();
}

vq7rsim::Simulator *TestConnection::startSim(int com, const vq7rsim::Config &config)
{
    auto sim = std::make_unique<vq7rsim::Simulator>(config);
    QString error;
    // Ends the whole test program: without a controller the searches would fail for a reason that
    // has nothing to do with the code under test.
    if (!sim->start(&error))
        qFatal("simulator: %s", qPrintable(error));
    // This is what makes the simulator reachable under a port number: startSim(3, c) sets
    // TAVRELCOMM_COM3 to its pseudo-terminal. It has to happen before the program opens the port,
    // and a second simulator on the same number takes the first one's place.
    qputenv(QByteArray("TAVRELCOMM_COM") + QByteArray::number(com), sim->slavePath().toLocal8Bit());
    m_sims.push_back(std::move(sim));
    return m_sims.back().get();
}

void TestConnection::storeSettings(const QString &port, const QString &speed, int protocol, const QString &station)
{
    // The data format is fixed at 7 bits, 1 stop bit and even parity; a test that needs another
    // writes it over these afterwards.
    RegWriteCommSettings(port, speed, "7", "1", "EVEN");
    // RegWriteStation and RegWriteProtocol take no arguments, so the values go through the globals
    // strAdr and Protocol. Calling this helper therefore changes the settings in memory as well as
    // the stored ones.
    strAdr = station;
    RegWriteStation();
    Protocol = int16_t(protocol);
    RegWriteProtocol();
}

void TestConnection::instrumentNumber_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");
    // 0 stands for an accepted number. Whole numbers above 95 expect text 229; zero, an empty
    // field and anything not made of digits alone expect text 559.
    QTest::addColumn<int>("messageId");
    QTest::newRow("5") << "5" << "05" << 0;
    QTest::newRow("95") << "95" << "95" << 0;
    QTest::newRow("01") << "01" << "01" << 0;
    QTest::newRow("96") << "96" << "" << 229;
    QTest::newRow("100") << "100" << "" << 229;
    QTest::newRow("50000") << "50000" << "" << 229;
    QTest::newRow("0") << "0" << "" << 559;
    QTest::newRow("00") << "00" << "" << 559;
    QTest::newRow("empty") << "" << "" << 559;
    QTest::newRow("leading blank") << " 7" << "" << 559;
    QTest::newRow("letters") << "abc" << "" << 559;
    QTest::newRow("5abc") << "5abc" << "" << 559;
    QTest::newRow("5.4") << "5.4" << "" << 559;
}

void TestConnection::instrumentNumber()
{
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    QFETCH(int, messageId);
    // Starts at a value no row expects, so the accepted rows pass only if the check itself sets
    // the id to 0.
    int id = -1;
    QCOMPARE(SubDisp_comm::CheckInstrumentNumber(typed, &id), stored);
    QCOMPARE(id, messageId);

    // A refused number leaves the port and every setting as they were.
    SubDisp_comm dialog;
    ::Port = "COM1";
    // The list counts from 0, so entry 4 is COM5. It differs from the COM1 set before, which shows
    // whether OK took the port over or left it.
    dialog.Cmb_port->setCurrentIndex(4);
    dialog.Cmb_No->setEditText(typed);
    dialog.Command1_Click(0);
    if (messageId) {
        QCOMPARE(::Port, QString("COM1"));
        QCOMPARE(m_messages.shown.last().text, LoadResString(messageId));
        QVERIFY(!Comsetflg);
    } else {
        QCOMPARE(::Port, QString("COM5"));
        QCOMPARE(strAdr, stored);
        QVERIFY(Comsetflg && ComChangeflg && !ComCancelflg);
    }
}

void TestConnection::dialogStoresChoices()
{
    SubDisp_comm dialog;
    QCOMPARE(dialog.windowTitle(), LoadResString(252));
    dialog.Cmb_protocol->setCurrentIndex(2);
    dialog.Cmb_port->setCurrentIndex(2);
    dialog.Cmb_No->setEditText("7");
    dialog.Option1[1]->setChecked(true);
    dialog.Option2[2]->setChecked(true);
    dialog.Option3[1]->setChecked(true);
    dialog.Option4[1]->setChecked(true);
    dialog.Command1_Click(0);
    const QStringList names{"Port", "strAdr", "Speed", "Parity", "Databit", "Stopbit", "Protocol"};
    const QStringList values{"COM3", "07", "19200", "NONE", "8", "2", "2"};
    for (int i = 0; i < names.size(); ++i) {
        // Read back from the store and not from the globals, so that a choice kept only in memory
        // fails. Port entry 2 must come back as COM3 and the typed station 7 as 07.
        QString value;
        QVERIFY(RegRead(names[i], value));
        QCOMPARE(value, values[i]);
    }
    QCOMPARE(Protocol, int16_t(2));
}

void TestConnection::dialogCloseBoxIsCancel()
{
    // Cleared first, so that the flag found set below can only come from closing the dialog.
    ComCancelflg = false;
    SubDisp_comm dialog;
    dialog.show();
    dialog.close();
    QVERIFY(ComCancelflg);
    QVERIFY(!Comsetflg);
}

void TestConnection::storedSettingsFoundAtOnce()
{
    vq7rsim::Config c = simConfig(vq7rsim::Protocol::ModbusRtu, 12, 9600);
    c.options.heatCool = 1;
    vq7rsim::Simulator *sim = startSim(2, c);
    sim->setRegisterValue(0x0001, 250);
    // Port, speed, protocol and station all agree with the simulator, so the first probe must
    // succeed and no box may appear.
    storeSettings("COM2", "9600", 1, "12");

    m_win->Search->StartupSearch();

    // The search connects but does not go online; that is left to the online button.
    QVERIFY(PortOpenflg && Connectflg && !Onlineflg);
    QVERIFY(m_messages.shown.isEmpty());
    QCOMPARE(m_win->Lbl_comm(0)->text(), QString("COM2"));
    QCOMPARE(m_win->Lbl_comm(4)->text(), QString("12"));
    QCOMPARE(m_win->Lbl_comm(5)->text(), QString("Modbus RTU"));
    QCOMPARE(ReqCode, int16_t(TimerReq::Idle));
    QCOMPARE(ModelOp.HeatCool, int16_t(1)); // decoded from the controller
    QCOMPARE(ModelOp.Alarm2, int16_t(1));
    QVERIFY(ParaReadflg);
}

void TestConnection::fullSearchFindsController()
{
    startSim(3, simConfig(vq7rsim::Protocol::Trivolan, 7, 19200));
    m_messages.answers = {MessageAnswer::No}; // stored settings fail; then "option fitted?"
    m_messages.answers = {MessageAnswer::Yes};
    // Each station that stays silent costs a full time-out, and the controller is reached only
    // after many of them.
    m_win->Search->probeTimeOut = 15;

    m_win->Search->StartupSearch();

    QVERIFY2(PortOpenflg && Connectflg, qPrintable(m_messages.shown.isEmpty() ? QString() : m_messages.shown.last().text));
    QCOMPARE(strAdr, QString("07"));
    QCOMPARE(Protocol, int16_t(ProtocolNo::Trivolan));
    QCOMPARE(m_messages.shown.first().text, LoadResString(85));
    QVERIFY(m_win->Frame3->isHidden());
    // The settings the search found must replace the stored COM1, 9600 and station 01 that init
    // wrote, so that the next start finds the controller at once.
    const QStringList names{"Port", "Speed", "Databit", "Stopbit", "Parity", "strAdr", "Protocol"};
    const QStringList values{"COM3", "19200", "7", "1", "EVEN", "07", "2"};
    for (int i = 0; i < names.size(); ++i) {
        QString value;
        QVERIFY(RegRead(names[i], value));
        QCOMPARE(value, values[i]);
    }
}

void TestConnection::fullSearchCancelled()
{
    // Station 90 at 19200 bps comes late in the search, so the search is still under way at 9600
    // bps when the timer fires after 300 ms.
    startSim(1, simConfig(vq7rsim::Protocol::Trivolan, 90, 19200));
    Cancelflg = false;
    QString notice;
    QTimer::singleShot(300, [&] {
        // Read before the cancel flag is set, since the notice is hidden once the search has
        // ended.
        notice = m_win->Text_readmsg1->text();
        Cancelflg = true;
    });
    // Returns only when the search is over. The timer above can fire in the meantime because the
    // search lets events through while it probes.
    m_win->Search->checkcommunicate2();
    // The notice said where the search was.
    QVERIFY2(notice.startsWith(LoadResString(261) + "\nCOM1   9600 bps   Modbus "), qPrintable(notice));
    QVERIFY(!PortOpenflg && !Connectflg);
    QCOMPARE(m_messages.shown.last().text, LoadResString(83));
    // The search takes the request back itself; a flag left set would be there for the next search
    // too.
    QVERIFY(!Cancelflg);
    QVERIFY(m_win->Frame3->isHidden());
    QVERIFY(m_win->mnuFile->isEnabled());
}

void TestConnection::commandsDuringFullSearch_data()
{
    QTest::addColumn<bool>("online");
    QTest::newRow("online button") << true;
    QTest::newRow("settings dialog OK") << false;
}

void TestConnection::commandsDuringFullSearch()
{
    // The stored port opens but nothing answers at the stored station, so the menus are
    // given back before the full search; the controller stands later in its first pass.
    QFETCH(bool, online);
    startSim(2, simConfig(vq7rsim::Protocol::ModbusAscii, 30, 9600));
    storeSettings("COM2", "9600", 0, "60");
    m_messages.answers = {MessageAnswer::Yes}; // the serial communication option is fitted
    // The click comes 150 ms after the timer is set. At 15 ms for each silent station, the 29
    // stations before station 30 take about 435 ms, so the click falls into the first pass.
    m_win->Search->probeTimeOut = 15;
    m_win->show();
    bool dialogShown = false;
    // Stands in for showing the dialog to an operator. If the menu command got through during the
    // search, this would note it and press OK.
    m_win->execSettingsDialog = [&](SubDisp_comm &dialog) {
        dialogShown = true;
        dialog.Command1_Click(0);
    };
    int stationWhenClicked = 0;
    QTimer::singleShot(150, m_win.get(), [&] {
        // The search puts the station it is probing into strAdr, so this tells how far it had
        // come.
        stationWhenClicked = strAdr.toInt();
        // The menu must be enabled here. A disabled action ignores trigger(), and the test would
        // then pass without the command ever having been refused.
        QVERIFY(m_win->mnuSet->isEnabled());
        if (online)
            QTest::mouseClick(m_win->Cmd_ONOFF, Qt::LeftButton);
        else
            m_win->mnuComset->trigger();
    });

    m_win->Search->StartupSearch();

    // Shows that the click really came during the search and before the controller was found.
    QVERIFY(stationWhenClicked >= 1 && stationWhenClicked < 30);
    QVERIFY(!dialogShown);
    QVERIFY(PortOpenflg && Connectflg && !Onlineflg);
    QCOMPARE(VQ7RCom->Port(), QString("COM2"));
    QCOMPARE(strAdr, QString("30"));
    QCOMPARE(m_messages.shown.size(), 1); // only the question before the search
    QVERIFY(m_win->Frame3->isHidden());

    // Once the search has ended the online button works again.
    m_win->Search->Cmd_ONOFF_Click();
    QVERIFY(Onlineflg);
}

void TestConnection::typedTextTakenAsTyped_data()
{
    // The port list stores the port it names (or keeps COM1), the number list the station.
    QTest::addColumn<bool>("portList");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("enter");
    QTest::addColumn<QString>("stored");
    QTest::newRow("number 5") << false << "5" << false << "05";
    QTest::newRow("number 1") << false << "1" << false << "01";
    QTest::newRow("number 7") << false << "7" << false << "07";
    QTest::newRow("number 9, Enter") << false << "9" << true << "09";
    // A text that names no port leaves the stored one, COM1, as it was, while the field itself
    // still shows COM.
    QTest::newRow("port COM") << true << "COM" << false << "COM1";
    QTest::newRow("port COM6, Enter") << true << "COM6" << true << "COM6";
}

void TestConnection::typedTextTakenAsTyped()
{
    // Keys typed into the editable lists stay as typed: nothing is completed from the
    // list entries ("5" would otherwise become "50", "COM" become "COM1").
    QFETCH(bool, portList);
    QFETCH(QString, typed);
    QFETCH(bool, enter);
    QFETCH(QString, stored);
    ::Port = "COM1";
    SubDisp_comm dialog;
    // Entry 1 is COM2 and the next line's entry 2 is station 03. The list that is not typed into
    // must be stored with just these values, which the checks at the end rely on.
    dialog.Cmb_port->setCurrentIndex(1);
    dialog.Cmb_No->setCurrentIndex(2);
    QComboBox *list = portList ? dialog.Cmb_port : dialog.Cmb_No;
    typeInto(list, typed);
    QCOMPARE(list->currentText(), typed);
    QCOMPARE(list->lineEdit()->text(), typed);
    if (enter) {
        QTest::keyClick(list, Qt::Key_Return); // the dialog's OK
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    } else {
        dialog.Command1_Click(0);
    }
    // An editable combo box by default adds the typed text as a new entry when Return is pressed;
    // the 8 ports and 95 stations must stay as they were.
    QCOMPARE(list->count(), portList ? 8 : 95); // nothing added to the list

    QCOMPARE(::Port, portList ? stored : QString("COM2"));
    const QString station = portList ? QString("03") : stored;
    QCOMPARE(strAdr, station);
    QString value;
    QVERIFY(RegRead("strAdr", value));
    QCOMPARE(value, station);
}

void TestConnection::typedNumberProbed_data()
{
    QTest::addColumn<int>("station");
    QTest::newRow("5") << 5;
    QTest::newRow("1") << 1;
    QTest::newRow("7") << 7;
}

void TestConnection::typedNumberProbed()
{
    // Through the menu, as the operator does it: the station typed is the one probed.
    QFETCH(int, station);
    startSim(1, simConfig(vq7rsim::Protocol::ModbusAscii, station, 9600));
    // The stored station 12 answers to nobody here. The connection can only come about if the
    // number typed in the dialog is the one probed.
    storeSettings("COM1", "9600", 0, "12");
    Onlineflg = false;
    m_win->execSettingsDialog = [&](SubDisp_comm &dialog) {
        typeInto(dialog.Cmb_No, QString::number(station));
        QTest::mouseClick(dialog.Command1[0], Qt::LeftButton);
    };
    m_win->Search->mnuComset_Click();
    QVERIFY2(PortOpenflg && Connectflg,
             qPrintable(m_messages.shown.isEmpty() ? QString() : m_messages.shown.last().text));
    // Stations are kept with two digits: 5 becomes 05, as the store and the window's label must
    // show it.
    const QString text = QString("%1").arg(station, 2, 10, QChar('0'));
    QCOMPARE(strAdr, text);
    QCOMPARE(m_win->Lbl_comm(4)->text(), text);
    QString value;
    QVERIFY(RegRead("strAdr", value));
    QCOMPARE(value, text);
}

void TestConnection::portScan()
{
    // COM1 to COM3 lead nowhere, so the scan has to pass over three ports that do not open before
    // it meets the controller.
    startSim(4, simConfig(vq7rsim::Protocol::ModbusAscii, 1, 9600));
    Comsetflg = false;
    m_win->Search->checkcommunicate();
    QVERIFY(PortOpenflg && Connectflg);
    QCOMPARE(VQ7RCom->Port(), QString("COM4"));
    QCOMPARE(strAdr, QString("01"));
}

void TestConnection::portScanKeyOperation_data()
{
    QTest::addColumn<bool>("released");
    QTest::addColumn<QString>("port");
    QTest::newRow("keys released after the notice") << true << "COM2";
    QTest::newRow("keys kept: skipped after the bound") << false << "COM5";
}

void TestConnection::portScanKeyOperation()
{
    // A controller whose keys are being operated answers the relock: the operator is
    // told, the relock repeats, and the port is given up only when the bound is reached.
    QFETCH(bool, released);
    QFETCH(QString, port);
    vq7rsim::Simulator *busy = startSim(2, simConfig(vq7rsim::Protocol::ModbusAscii, 1, 9600));
    busy->setKeyOperation(true);
    // A second controller with free keys, so that giving up COM2 shows as a connection on COM5 and
    // not merely as a failed search.
    startSim(5, simConfig(vq7rsim::Protocol::ModbusAscii, 1, 9600));
    const QString notice = MessageText({455, 456});
    if (released) {
        m_messages.onShow = [&](const MessageRequest &box) {
            if (box.text == notice)
                busy->setKeyOperation(false);
        };
    }
    Comsetflg = false;
    m_win->Search->checkcommunicate();
    QVERIFY(PortOpenflg && Connectflg);
    QCOMPARE(VQ7RCom->Port(), port);
    // Each refused attempt but the last brings the notice; the last one gives the port up without
    // it. Once the keys are released during the first notice, the next attempt succeeds and one
    // notice is all there is.
    const int notices = released ? 1 : RequestJobs::kMaxAccessAttempts - 1;
    QCOMPARE(m_messages.shown.size(), notices);
    for (const MessageRequest &box : std::as_const(m_messages.shown)) {
        QCOMPARE(box.text, notice);
        QCOMPARE(box.icon, MessageRequest::Icon::Warning);
    }
    QCOMPARE(Protocol, int16_t(ProtocolNo::ModbusAscii));
}

void TestConnection::failedSearchKeepsStoredSettings_data()
{
    QTest::addColumn<bool>("portScan");
    QTest::newRow("port scan") << true;
    QTest::newRow("full search") << false;
}

void TestConnection::failedSearchKeepsStoredSettings()
{
    // A Modbus RTU controller at station 12 that the search does not meet (the scan
    // asks in Modbus ASCII at station 01; the full search finds no port it can open).
    QFETCH(bool, portScan);
    vq7rsim::Config c = simConfig(vq7rsim::Protocol::ModbusRtu, 12, 19200);
    c.dataBits = 8;
    c.parity = vq7rsim::Parity::None;
    c.stopBits = 2;
    startSim(3, c);
    if (!portScan)
        qputenv("TAVRELCOMM_COM3", nowhere);
    storeSettings("COM3", "19200", 1, "12");
    // storeSettings wrote 7 bits, even parity and 1 stop bit; these three lines put the
    // controller's own format in their place. ReadStoredCommSettings then brings the stored values
    // into the globals, as at a start of the program.
    RegWrite("Databit", "8");
    RegWrite("Parity", "NONE");
    RegWrite("Stopbit", "2");
    ReadStoredCommSettings();
    const QStringList names{"Port", "Speed", "Databit", "Stopbit", "Parity", "strAdr", "Protocol"};
    const QStringList stored{"COM3", "19200", "8", "2", "NONE", "12", "1"};

    // Used up in this order. In the port scan both boxes come from the search; in the full search
    // the second answer serves the Form_Unload called below.
    m_messages.answers = {MessageAnswer::Ok, MessageAnswer::No}; // the failure; "close the program?" No
    if (portScan) {
        Comsetflg = false;
        m_win->Search->checkcommunicate();
        QCOMPARE(m_messages.shown.first().text, LoadResString(260));
        QCOMPARE(m_messages.shown.last().text, LoadResString(95)); // the window's unload asked
    } else {
        m_win->Search->checkcommunicate2();
        QCOMPARE(m_messages.shown.last().text, MessageText({451, 270}));
        int16_t cancel = 0;
        m_win->Form_Unload(cancel); // closing writes the protocol; answered No
    }
    QVERIFY(!PortOpenflg && !Connectflg);
    // A search changes the globals as it probes, and closing writes the protocol from them. Both
    // the store and the globals must therefore be back at the stored values, or the failed search
    // would overwrite good settings.
    for (int i = 0; i < names.size(); ++i) {
        QString value;
        QVERIFY(RegRead(names[i], value));
        QCOMPARE(value, stored[i]);
    }
    QCOMPARE(Protocol, int16_t(ProtocolNo::ModbusRtu));
    QCOMPARE(strAdr, QString("12"));
    QCOMPARE(Databit, QString("8"));
    QCOMPARE(Parity, QString("NONE"));

    // The next probe with the stored settings talks to the controller in its protocol.
    if (!portScan)
        qputenv("TAVRELCOMM_COM3", m_sims.front()->slavePath().toLocal8Bit());
    // Probes with the settings now in the globals, so it connects only if each of them was put
    // back.
    m_win->Search->checkcommunicate1();
    QVERIFY(Connectflg);
}

void TestConnection::onlineNeedsTheCheck_data()
{
    QTest::addColumn<bool>("localData");
    QTest::addColumn<int>("heatCool");
    QTest::addColumn<bool>("online");
    QTest::newRow("window data, options match") << true << 0 << true;
    QTest::newRow("window data, options differ") << true << 1 << false;
    // The window's data count as the controller's own: the options are taken from the
    // controller now connected, not kept from before the settings changed.
    QTest::newRow("controller's data, options taken") << false << 1 << true;
}

void TestConnection::onlineNeedsTheCheck()
{
    // The settings were just changed (so the first check is skipped): going online
    // still makes the check, and never ends up online without its timers.
    QFETCH(bool, localData);
    QFETCH(int, heatCool);
    QFETCH(bool, online);
    startSim(1, simConfig(vq7rsim::Protocol::ModbusAscii, 1, 9600));
    m_win->Search->checkcommunicate1();
    QVERIFY(PortOpenflg);
    // Only the second value differs between the rows. The simulator reports 0 there, so 1 makes
    // the window's options disagree with the controller's.
    ModelOp = ModelOption{1, int16_t(heatCool), 1, 1, 0, 0};
    LocalDataflg = localData;
    DataChangeflg = false;
    ParaReadflg = true;
    // The state the settings dialog leaves after OK; going online must use it up, whichever way
    // the check ends.
    ComChangeflg = true;
    m_win->Search->Cmd_ONOFF_Click();
    QCOMPARE(Onlineflg, online);
    // The timers must agree with the flag in both directions: none running after a refusal, both
    // running once online.
    QCOMPARE(m_win->Timer1->isActive(), online);
    QCOMPARE(m_win->Timer6->isActive(), online);
    QVERIFY(!ComChangeflg);
    if (!online)
        QCOMPARE(m_messages.shown.last().text, LoadResString(290));
    else
        QCOMPARE(ModelOp.HeatCool, int16_t(0)); // the simulated controller has no cooling
}

void TestConnection::refusedNumberGoesBackToStored_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("index");
    QTest::newRow("two digits") << "07" << 6;
    // The list starts at station 1, so the entry is the number less one: 5 gives 4, and 07 gives
    // 6. A stored 99 has no entry among the 95, and the list then shows none, which is -1.
    QTest::newRow("one digit") << "5" << 4;
    QTest::newRow("outside the list") << "99" << -1;
}

void TestConnection::refusedNumberGoesBackToStored()
{
    // After a refused number the list shows the entry of the number stored before.
    QFETCH(QString, stored);
    QFETCH(int, index);
    // Written before the dialog is made, so that it is already the stored number when the refusal
    // looks for it.
    RegWrite("strAdr", stored);
    SubDisp_comm dialog;
    dialog.Cmb_No->setEditText("96");
    dialog.Command1_Click(0);
    QCOMPARE(m_messages.shown.last().text, LoadResString(229));
    QCOMPARE(dialog.Cmb_No->currentIndex(), index);
}

void TestConnection::settingsMenuPresetsNumber_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("index");
    QTest::newRow("two digits") << "12" << 11;
    QTest::newRow("one digit") << "5" << 4;
    // Only the whole part counts: 5.4 opens on station 5, which is entry 4.
    QTest::newRow("fraction") << "5.4" << 4;
    QTest::newRow("outside the list") << "96" << -1;
}

void TestConnection::settingsMenuPresetsNumber()
{
    // The instrument-number list opens on the entry of the stored number's value.
    QFETCH(QString, stored);
    QFETCH(int, index);
    Onlineflg = false;
    RegWrite("strAdr", stored);
    // Neither an entry nor the -1 of an empty choice, so each row fails if the dialog is never
    // opened.
    int shown = -2;
    m_win->execSettingsDialog = [&](SubDisp_comm &dialog) {
        shown = dialog.Cmb_No->currentIndex();
        dialog.Command1_Click(1);
    };
    m_win->Search->mnuComset_Click();
    QCOMPARE(shown, index);
    // Leaving the dialog this way keeps the number as it was stored: 5 does not turn into 05, nor
    // 5.4 into 5.
    QCOMPARE(strAdr, stored);
}

void TestConnection::modelOptionCheck_data()
{
    QTest::addColumn<int>("heatCool");
    QTest::addColumn<bool>("passes");
    QTest::newRow("match") << 0 << true;
    QTest::newRow("mismatch") << 1 << false;
}

void TestConnection::modelOptionCheck()
{
    QFETCH(int, heatCool);
    QFETCH(bool, passes);
    startSim(1, simConfig(vq7rsim::Protocol::ModbusAscii, 1, 9600));
    m_win->Search->checkcommunicate1();
    QVERIFY(PortOpenflg);
    // The window's data were made for these options (alarm 2, 1-phase 20 A HB, SV selection).
    ModelOp = ModelOption{1, int16_t(heatCool), 1, 1, 0, 0};
    LocalDataflg = true;
    DataChangeflg = true;
    Onlineflg = true;
    // Compares the controller's options with ModelOp. If they agree, the data no longer count as
    // local and the program stays online; if not, it goes offline, closes the port and shows text
    // 290.
    m_win->Search->Setdata_read();
    QCOMPARE(!LocalDataflg, passes);
    QCOMPARE(Onlineflg, passes);
    QCOMPARE(PortOpenflg, passes);
    if (!passes)
        QCOMPARE(m_messages.shown.last().text, LoadResString(290));
}

void TestConnection::onlineAndOffline()
{
    startSim(1, simConfig(vq7rsim::Protocol::ModbusAscii, 1, 9600));
    m_win->Search->StartupSearch();
    QVERIFY(PortOpenflg);

    // The same button serves both ways, and which one depends on Onlineflg at the click; this test
    // goes online, offline and online again.
    m_win->Search->Cmd_ONOFF_Click();
    QVERIFY(Onlineflg);
    QVERIFY(m_win->Timer1->isActive() && m_win->Timer5->isActive() && m_win->Timer6->isActive());
    QCOMPARE(m_win->Cmd_ONOFF->text(), LoadResString(75));
    QCOMPARE(m_win->Label2->text(), LoadResString(74));
    QCOMPARE(m_win->Label4->text(), LoadResString(162));
    QVERIFY(!m_win->mnuComset->isEnabled());
    QCOMPARE(ReqCode, int16_t(TimerReq::Poll));

    Protocol = 0;
    m_win->Search->Cmd_ONOFF_Click();
    // Going offline also closes the port and marks the data as the window's own, so the next click
    // has to open the port again before it can go online.
    QVERIFY(!Onlineflg && !PortOpenflg && LocalDataflg);
    QVERIFY(!m_win->Timer1->isActive());
    QCOMPARE(m_win->Cmd_ONOFF->text(), LoadResString(74));
    QCOMPARE(m_win->Label4->text(), LoadResString(161));
    QVERIFY(m_win->mnuComset->isEnabled());

    // Unsaved data: not saved, not downloaded: online with polling after a second read.
    DataChangeflg = true;
    // One answer for each question, saving first and downloading second. Both are declined, and
    // the program must still end up online and polling.
    m_messages.answers = {MessageAnswer::No, MessageAnswer::No};
    m_win->Search->Cmd_ONOFF_Click();
    QVERIFY(Onlineflg);
    QCOMPARE(ReqCode, int16_t(TimerReq::Poll));
    QVERIFY(m_win->Timer1->isActive());
}

void TestConnection::transferMenus_data()
{
    QTest::addColumn<bool>("upload");
    QTest::addColumn<bool>("online");
    QTest::addColumn<bool>("setdata");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("answer"); // 1 yes, 0 no
    QTest::addColumn<int>("messageId");
    // The request left for the timers: 4 for an upload, 5 for a download, and 0 where the command
    // was refused or declined.
    QTest::addColumn<int>("reqCode");
    QTest::newRow("upload offline") << true << false << true << 0 << 1 << 98 << 0;
    QTest::newRow("upload no") << true << true << true << 0 << 0 << 511 << 0;
    QTest::newRow("upload yes") << true << true << true << 0 << 1 << 511 << 4;
    // This row lacks both the connection and the data but expects text 40, so being offline is
    // looked at before missing data.
    QTest::newRow("download offline") << false << false << false << 0 << 1 << 40 << 0;
    QTest::newRow("download no data") << false << true << false << 0 << 1 << 196 << 0;
    QTest::newRow("download during AT") << false << true << true << 0x0800 << 1 << 503 << 0;
    QTest::newRow("download yes") << false << true << true << 0 << 1 << 512 << 5;
}

void TestConnection::transferMenus()
{
    QFETCH(bool, upload);
    QFETCH(bool, online);
    QFETCH(bool, setdata);
    QFETCH(int, status);
    QFETCH(int, answer);
    QFETCH(int, messageId);
    QFETCH(int, reqCode);
    Onlineflg = online;
    Setdataflg = setdata;
    Mon_status = int16_t(status);
    ReqCode = 0;
    // An accepted download copies SetData to OldData from index 11 on: 123 must arrive there,
    // while the 7 at index 10 must stay.
    SetData(11) = 123;
    OldData(10) = 7;
    m_messages.answers = {answer ? MessageAnswer::Yes : MessageAnswer::No};
    upload ? m_win->Search->mnuUpload_Click() : m_win->Search->mnuDownload_Click();
    // One box whatever the outcome, be it the question or the refusal. Only the start of its text
    // is compared, as more may follow the message.
    QCOMPARE(m_messages.shown.size(), 1);
    QVERIFY(m_messages.shown.first().text.startsWith(LoadResString(messageId)));
    QCOMPARE(ReqCode, int16_t(reqCode));
    if (reqCode == 5) {
        QVERIFY(Downloadflg);
        QCOMPARE(OldData(11), int16_t(123));
        QCOMPARE(OldData(10), int16_t(7));
    }
    if (reqCode == 4)
        QVERIFY(Uploadflg);
}

QTEST_MAIN(TestConnection)
#include "tst_connection.moc"
