/*
 * Finds a controller on the serial ports and takes the session online, offline and into uploads
 * and downloads. A search builds a new STDComm in VQ7RCom, opens a port and probes it; an answer
 * sets PortOpenflg and Connectflg, and communicate() then stores the line settings and reads the
 * model. The online button runs runStartSequence, which checks the model options before it starts
 * the timers, and jobs are handed over through ReqCode. Window events run during a search, so
 * VQ7RCom can be gone when a wait returns.
 */
#include "ConnectionSearch.h"

#include "RequestJobs.h"
#include "SessionHost.h"
#include "SessionTimers.h"

#include "DataModel.h"
#include "MessageService.h"
#include "STDComm.h"
#include "Sendcomm.h"
#include "SettingsStore.h"
#include "StringTable.h"

#include <QCoreApplication>
#include <QTimer>

namespace {

// The options the controller reports, as the check against the window's data reads
// them: SV selection and serial communication exclude each other there.
ModelOption checkModeOptions(int16_t option1, int16_t option2)
{
    // The two exclusive options are then decided from the low byte of option1. With both bits set,
    // SVsel and SerialComm are both 0, so such a controller matches only window data that has
    // neither.
    ModelOption op = DecodeModelOption(option1, option2);
    const int b = option1 & 0xFF;
    const bool sv = b & OptionBits::B_SVSelect;
    const bool serial = b & OptionBits::B_SerialComm;
    op.SVsel = sv && !serial ? 1 : 0;
    op.SerialComm = serial && !sv ? 1 : 0;
    return op;
}

bool firstDifference(const ModelOption &a, const ModelOption &b)
{
    // True when any of these options differs; it does not tell which one.
    return a.Alarm2 != b.Alarm2 || a.HeatCool != b.HeatCool || a.HB != b.HB || a.SVsel != b.SVsel ||
           a.OutType != b.OutType || a.SerialComm != b.SerialComm;
}

} // namespace

// Counts a search for as long as the object lives, so every return path ends it. It is a count
// because searches nest: StartupSearch holds one and checkcommunicate1 adds a second, and when the
// inner one ends the count goes from 2 to 1, not to 0.
class ConnectionSearch::Running
{
public:
    explicit Running(ConnectionSearch &search) : m_search(search) { ++m_search.m_running; }
    ~Running() { --m_search.m_running; }
    Running(const Running &) = delete;
    Running &operator=(const Running &) = delete;

private:
    ConnectionSearch &m_search;
};

ConnectionSearch::ConnectionSearch(SessionHost &host, SessionTimers &timers, RequestJobs &jobs, QObject *parent)
    : QObject(parent), m_host(host), m_timers(timers), m_jobs(jobs)
{
    // The jobs keep a callback that holds this object, so it must not be called after this object
    // is destroyed.
    m_jobs.readModelOptions = [this] { Setdata_read(); };
}

QString ConnectionSearch::protocolName(int protocol)
{
    switch (protocol) {
    case ProtocolNo::ModbusAscii: return QStringLiteral("Modbus ASCII");
    case ProtocolNo::ModbusRtu: return QStringLiteral("Modbus RTU");
    default: return QStringLiteral("Trivolan");
    }
}

QString ConnectionSearch::SearchPosition(int port, const QString &speed, int protocol, const QString &station)
{
    // Port 3, speed 9600, Modbus ASCII and station 01 give "COM3   9600 bps   Modbus ASCII   No.
    // 01".
    return QStringLiteral("COM%1   %2 bps   %3   No. %4").arg(port).arg(speed, protocolName(protocol), station);
}

// ------------------------------------------------------------------ common steps

bool ConnectionSearch::openPort(const QString &port, const QString &speed)
{
    // VQ7RCom must exist here. Port and speed come from the caller, but data bits, stop bit and
    // parity come from the globals, so a scan has to set those before it calls.
    VQ7RCom->setComMsgCheck(true);
    VQ7RCom->setPort(port);
    VQ7RCom->setBaudRate(speed);
    VQ7RCom->setDataBit(Databit);
    VQ7RCom->setStopBit(Stopbit);
    VQ7RCom->setPality(Parity);
    VQ7RCom->setTimeOut(probeTimeOut);
    // Closing lets window events run while output drains.
    VQ7RCom->PortClose();
    // One of those events may have destroyed the object.
    if (!VQ7RCom)
        return false;
    VQ7RCom->PortOpen();
    return VQ7RCom->PortOpen();
}

bool ConnectionSearch::letEventsRun()
{
    // After false the caller must leave without using VQ7RCom: the program is ending or the object
    // is gone.
    QCoreApplication::processEvents();
    return !m_host.programEnding() && VQ7RCom;
}

bool ConnectionSearch::probe()
{
    // Through the jobs, so that the end of the program cuts a probe short as any read.
    const QString reply = m_jobs.send(QStringLiteral("03"), RegAdr(Param::SV), QString(), 3);
    // No answer is an ordinary result while searching, so it must not stay behind as a
    // communication error.
    ComErrflg = false;
    if (Protocol == ProtocolNo::Trivolan)
        return reply.mid(3, 1) == QLatin1String("$");
    // Characters 4 and 5 are the function code of a Modbus ASCII reply: ":0103..." gives "03" and
    // counts as an answer, while the exception reply ":0183..." gives "83" and does not.
    return reply.mid(3, 2) == QLatin1String("03");
}

void ConnectionSearch::recordAnswer()
{
    // StartupSearch and the port scan read this flag to learn that a controller was found.
    PortOpenflg = true;
    Connectflg = true;
}

void ConnectionSearch::setMenusEnabled(bool enabled)
{
    m_host.setMenusEnabled(enabled);
}

void ConnectionSearch::giveMenusBack()
{
    setMenusEnabled(true);
    m_host.setPanelText(1, QString());
}

void ConnectionSearch::showSearchNotice(bool shown, const QString &where)
{
    const QString text = where.isEmpty() ? LoadResString(261) : LoadResString(261) + QLatin1Char('\n') + where;
    m_host.showSearchNotice(shown, text);
}

void ConnectionSearch::refreshFrames() { m_host.redrawSetValueFrames(); }

void ConnectionSearch::showSettings()
{
    STDComm &com = *VQ7RCom;
    m_host.showCommInformation({com.Port(), com.BaudRate(), Databit + QStringLiteral(", ") + Parity, Stopbit,
                                strAdr, protocolName(Protocol)});
}

void ConnectionSearch::storeSettingsFromObject()
{
    // The line as the object holds it: a scan or a search stores what answered.
    STDComm &com = *VQ7RCom;
    RegWriteCommSettings(com.Port(), com.BaudRate(), com.DataBit(), com.StopBit(), com.Pality());
}

// ------------------------------------------------------------------ searches

void ConnectionSearch::StartupSearch()
{
    // The stored settings are tried first, without asking. Only when they fail does the operator
    // choose: Yes runs the long search over speeds, protocols and stations, No goes to
    // checkcommunicate().
    Running running(*this);
    checkcommunicate1();
    if (PortOpenflg) {
        communicate();
        return;
    }
    if (MsgAskYesNo({85}))
        checkcommunicate2();
    else
        checkcommunicate();
    // communicate() uses VQ7RCom without a test, and a failed port scan leaves it null.
    if (PortOpenflg && VQ7RCom && !m_host.programEnding())
        communicate();
}

void ConnectionSearch::checkcommunicate1()
{
    Running running(*this);
    VQ7RCom = std::make_unique<STDComm>();
    VQ7RCom->setEventsCheck(true);
    setMenusEnabled(false);
    ReadStoredCommSettings();
    FillRegAdr(Protocol);
    // A port that does not open returns with the menus still disabled. Cmd_ONOFF_Click enables
    // them itself; StartupSearch goes on to the next search.
    if (!openPort(Port, Speed))
        return;
    if (probe()) {
        recordAnswer();
        ReqCode = TimerReq::Poll;
        return;
    }
    VQ7RCom->PortClose();
    Connectflg = false;
    Onlineflg = false;
    Comsetflg = false;
    giveMenusBack();
}

// Does one of two things. With Comsetflg set it tries just the current settings, calls
// communicate() itself on success and clears the flag either way. Without it, COM1 to COM8 are
// scanned at 9600 bps, 7 data bits, EVEN parity, 1 stop bit and station 01, and communicate() is
// left to StartupSearch.
void ConnectionSearch::checkcommunicate()
{
    Running running(*this);
    VQ7RCom = std::make_unique<STDComm>();
    VQ7RCom->setEventsCheck(true);
    setMenusEnabled(false);
    FillRegAdr(ProtocolNo::ModbusAscii);

    if (Comsetflg) {
        // probe() takes its register address from RegAdr, so the table must suit the protocol
        // first. A Modbus RTU line keeps the table filled above.
        if (Protocol == ProtocolNo::Trivolan)
            FillRegAdr(ProtocolNo::Trivolan);
        if (openPort(Port, Speed) && probe()) {
            recordAnswer();
            ReqCode = TimerReq::Poll;
            Comsetflg = false;
            communicate();
            return;
        }
        if (!CmdFileflg)
            refreshFrames();
        ParaReadflg = true;
        MsgNotice({451, 270});
        VQ7RCom->PortClose();
        Connectflg = false;
        Onlineflg = false;
        Comsetflg = false;
        giveMenusBack();
        return;
    }

    // The port scan at fixed settings.
    const CommSetting before = CurrentCommSetting();
    Protocol = ProtocolNo::ModbusAscii;
    strAdr = QStringLiteral("01");
    VQ7RCom->setEventsCheck(true);
    VQ7RCom->PortClose();
    VQ7RCom->setTimeOut(probeTimeOut);
    VQ7RCom->setComMsgCheck(true);
    PortOpenflg = false;
    for (int port = 1; port <= 8; ++port) {
        if (!letEventsRun())
            return;
        Databit = QStringLiteral("7");
        Stopbit = QStringLiteral("1");
        Parity = QStringLiteral("EVEN");
        if (openPort(QStringLiteral("COM%1").arg(port), QStringLiteral("9600"))) {
            // A controller left in a special access is closed first. One whose keys are
            // being operated answers the relock: the operator is asked to end that, and
            // the port is given up only when it keeps answering.
            const bool relocked = m_jobs.Lock_write();
            if (m_host.programEnding() || !VQ7RCom)
                return;
            // Set again so that the probe runs with the scan's protocol and time-out, whatever the
            // relock left behind.
            Protocol = ProtocolNo::ModbusAscii;
            VQ7RCom->setTimeOut(probeTimeOut);
            if (relocked && probe()) {
                recordAnswer();
            } else {
                VQ7RCom->PortClose();
                Connectflg = false;
                Onlineflg = false;
                giveMenusBack();
            }
        }
        if (PortOpenflg)
            return;
        VQ7RCom->PortClose();
    }

    // No port answered: the settings stay those stored before the scan, also where the
    // window's unload writes them.
    ApplyCommSetting(before);
    if (!CmdFileflg || CmdFileDispflg) {
        refreshFrames();
        CmdFileDispflg = false;
    }
    ParaReadflg = true;
    MsgNotice({260});
    VQ7RCom->PortClose();
    Connectflg = false;
    Onlineflg = false;
    giveMenusBack();
    // From here on VQ7RCom is null, and callers have to test it before use.
    VQ7RCom.reset();
    m_host.unloadWindow();
}

// Tries stations 01 to 95 for each protocol, each protocol at 9600 and then 19200 bps, and both
// speeds on COM1 to COM8. A port that opens and stays silent costs 95 x 3 x 2 = 570 probes. The
// settings from before the search come back when it finds nothing or is cancelled.
void ConnectionSearch::checkcommunicate2()
{
    Running running(*this);
    const CommSetting before = CurrentCommSetting();
    VQ7RCom = std::make_unique<STDComm>();
    strAdr = QStringLiteral("01");
    Protocol = ProtocolNo::ModbusAscii;
    showSearchNotice(true);
    m_host.setWaitCursor(true);

    VQ7RCom->setEventsCheck(true);
    VQ7RCom->PortClose();
    VQ7RCom->setTimeOut(probeTimeOut);
    VQ7RCom->setComMsgCheck(true);

    int port = 1;
    int speedStep = 0;
    PortOpenflg = false;

    // Shared by "nothing found" and "cancelled". Cancelflg is cleared here; left set, it would
    // stop the next search before its first probe.
    auto end = [this, &before](std::initializer_list<int> message) {
        ApplyCommSetting(before);
        m_host.setWaitCursor(false);
        showSearchNotice(false);
        if (!CmdFileflg)
            refreshFrames();
        ParaReadflg = true;
        MsgNotice(message);
        if (VQ7RCom)
            VQ7RCom->PortClose();
        Connectflg = false;
        Onlineflg = false;
        Cancelflg = false;
        giveMenusBack();
    };

    // The object is reached through VQ7RCom at every use: window events run between
    // the probes.
    for (;;) {
        if (!letEventsRun()) {
            m_host.setWaitCursor(false);
            return;
        }
        // The protocol may have changed at the end of the last round, and the addresses must
        // follow it.
        FillRegAdr(Protocol);
        // COM8 was the last port to try.
        if (port == 9) {
            end({451, 270});
            return;
        }
        const QString speed = speedStep == 0 ? QStringLiteral("9600") : QStringLiteral("19200");
        VQ7RCom->setPort(QStringLiteral("COM%1").arg(port));
        VQ7RCom->setBaudRate(speed);
        // These three are not searched: every attempt uses the values that were current at the
        // start.
        VQ7RCom->setDataBit(Databit);
        VQ7RCom->setStopBit(Stopbit);
        VQ7RCom->setPality(Parity);
        VQ7RCom->PortOpen();
        if (!VQ7RCom->PortOpen()) {
            ++port;
            VQ7RCom->PortClose();
            continue;
        }
        for (int n = 1; n <= 95; ++n) {
            // Tested before each probe, so a cancel waits for at most the one that is under way.
            if (Cancelflg) {
                end({83});
                return;
            }
            // Two digits with a leading zero: station 7 becomes "07".
            strAdr = QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
            // The notice says where the search is, so a long search never looks stuck.
            showSearchNotice(true, SearchPosition(port, speed, Protocol, strAdr));
            if (probe()) {
                // The notice and the wait cursor are still up at this return; communicate() takes
                // both down.
                recordAnswer();
                return;
            }
            if (!letEventsRun()) {
                m_host.setWaitCursor(false);
                return;
            }
        }
        if (Protocol == ProtocolNo::ModbusAscii || Protocol == ProtocolNo::ModbusRtu) {
            // The step by one relies on the protocol numbers following each other as Modbus ASCII,
            // Modbus RTU, Trivolan.
            Protocol = int16_t(Protocol + 1);
            VQ7RCom->PortClose();
            strAdr = QStringLiteral("01");
        } else {
            Protocol = ProtocolNo::ModbusAscii;
            strAdr = QStringLiteral("01");
            // After the last protocol at 9600 the step becomes 1 and the same port is tried at
            // 19200. After 19200 it reaches 2, goes back to 0 and the next port begins.
            if (++speedStep == 2) {
                speedStep = 0;
                ++port;
            }
            VQ7RCom->PortClose();
        }
    }
}

// Completes a successful search; VQ7RCom must exist and have answered. It gives the window back to
// the operator, shows and stores the line settings, and then reads the model or keeps the set
// values the window already has.
void ConnectionSearch::communicate()
{
    VQ7RCom->setEventsCheck(true);
    showSearchNotice(false);
    m_host.clearWaitCursor();
    m_host.setMenusEnabled(true);
    m_host.enableConnectedCommands();
    m_host.setPanelText(1, QString());

    showSettings();
    storeSettingsFromObject();

    if (!CmdFileflg) {
        Setdata_read();
    } else {
        refreshFrames();
        // The controller is not read yet. LocalDataflg makes the next Setdata_read compare the
        // model options, and DataChangeflg keeps that call from reading set values and makes the
        // online button ask before it queues a download.
        LocalDataflg = true;
        DataChangeflg = true;
        CmdFileflg = false;
        ParaReadflg = true;
    }
    ReqCode = TimerReq::Idle;
    showSearchNotice(false);
    m_host.setPanelText(1, QString());
}

// ------------------------------------------------------------------ model options

void ConnectionSearch::Setdata_read()
{
    // A set ComChangeflg skips the whole read once; it is cleared below, so the following call
    // reads again.
    if (!ComChangeflg && VQ7RCom) {
        m_jobs.readItem(Param::Mon_option2);
        m_jobs.readItem(Param::Mon_option1);
        m_jobs.readItem(Param::Mon_status);
        // Changed set values in the window must not be overwritten by the controller's, so only
        // the options and the status are read then.
        if (!DataChangeflg) {
            if (!ParaReadflg) {
                m_jobs.ReadPara_setflg2();
                ParaReadflg = true;
            } else {
                VQ7RCom->setTimeOut(300);
                m_jobs.readItem(Param::Input_type);
                VQ7RCom->setTimeOut(300);
                // Input_type has to be read first because its value decides this step: 29 skips
                // DP, 30 reads it.
                if (SetData(Param::Input_type) > 29)
                    m_jobs.readItem(Param::DP);
                m_jobs.readItem(Param::Scaling_low);
            }
        }
        if (LocalDataflg) {
            ModelOp_chk = checkModeOptions(Mon_option1, Mon_option2);
            // On a difference LocalDataflg stays set. runStartSequence takes that as the sign that
            // the check failed and stays offline.
            if (firstDifference(ModelOp, ModelOp_chk)) {
                MsgNotice({290});
                Onlineflg = false;
                if (PortOpenflg) {
                    PortOpenflg = false;
                    VQ7RCom->PortClose();
                }
                m_host.forgetMonitorValues();
                return;
            }
            LocalDataflg = false;
        } else if (CmdFileflg) {
            refreshFrames();
            CmdFileflg = false;
        } else {
            // With no local data to protect, the window takes over the controller's options.
            ModelOp = DecodeModelOption(Mon_option1, Mon_option2);
            refreshFrames();
        }
    }
    ComChangeflg = false;
    m_host.setPanelText(1, QString());
    m_host.setPanelText(4, QString());
}

// ------------------------------------------------------------------ online button

void ConnectionSearch::Cmd_ONOFF_Click()
{
    // During a search the button would start a second connection attempt under it;
    // the search notice's Cancel is the way out.
    if (searchRunning())
        return;
    if (!Connectflg) {
        checkcommunicate1();
        // checkcommunicate1 leaves the menus disabled when it succeeds and when the port does not
        // open.
        setMenusEnabled(true);
        if (!Connectflg) {
            MsgNotice({451, 270});
            m_host.focusFirstTab();
            return;
        }
        showSettings();
        storeSettingsFromObject();
    }
    if (Onlineflg) {
        goOffline();
        m_host.focusFirstTab();
        return;
    }
    if (!DataChangeflg) {
        runStartSequence(TimerReq::Poll, true, false);
        m_host.focusFirstTab();
        return;
    }
    // Saving and downloading are asked separately. After a save, No to message 516 only beeps and
    // nothing starts; with No to both questions the program goes online with polling and leaves
    // the changed values in the window.
    if (MsgAskYesNo({362, 363})) {
        m_host.saveSetValues();
        if (!LocalDataflg) {
            m_host.focusFirstTab();
            return;
        }
        if (MsgAskYesNo({516}))
            runStartSequence(TimerReq::Download, false, false);
        else
            Beep();
    } else if (MsgAskYesNo({516})) {
        runStartSequence(TimerReq::Download, false, false);
    } else {
        runStartSequence(TimerReq::Poll, false, true);
    }
    m_host.focusFirstTab();
}

void ConnectionSearch::runStartSequence(int16_t firstJob, bool portRetry, bool secondModelRead)
{
    Beep();
    // Monitor values count as current only once this session has read them.
    m_host.forgetMonitorValues();
    // Set before the model check, because Setdata_read clears it again when the options differ.
    Onlineflg = true;
    if (!PortOpenflg) {
        PortOpenflg = true;
        VQ7RCom->PortOpen();
    } else if (portRetry) {
        if (!VQ7RCom->PortOpen())
            VQ7RCom->PortOpen();
    }
    // Remembered now, since Setdata_read clears ComChangeflg.
    const bool skipped = ComChangeflg;
    Setdata_read();
    if (skipped && Onlineflg) {
        // The check was skipped because the settings had just been changed: make it
        // now rather than go online without it.
        Setdata_read();
    }
    if (LocalDataflg) {
        // Never "online" with no timers running: the program stays offline; the
        // model-option check has told the operator why.
        Onlineflg = false;
        m_host.setPanelText(1, QString());
        m_host.setPanelText(4, QString());
        return;
    }
    // The job is set before the timers start, so their first ticks do not find the one left from
    // before.
    ReqCode = firstJob;
    // The check has passed and LocalDataflg is clear, so unless CmdFileflg is set this read takes
    // ModelOp from the controller.
    if (secondModelRead)
        Setdata_read();

    m_host.showConnectionFace(true, false);
    m_timers.Timer1->start();
    m_timers.Timer5->start();
    m_timers.Timer6->start();
}

void ConnectionSearch::goOffline()
{
    if (PortOpenflg) {
        // The timers stop before the port closes, so that no tick works on a closed port.
        m_timers.Timer1->stop();
        m_timers.Timer5->stop();
        m_timers.Timer6->stop();
        // Connectflg stays set, so the next press of the online button skips the search and
        // runStartSequence reopens this port.
        PortOpenflg = false;
        VQ7RCom->PortClose();
    }
    if (m_host.stopTrace()) {
        MessageRequest box;
        box.text = MessageText({500, 831});
        box.title = LoadResString(1);
        box.icon = MessageRequest::Icon::Information;
        Messages().show(box);
    }
    Beep();
    Onlineflg = false;
    // The watchdog that would hide the communication-error notice is stopped: the face
    // hides it.
    m_host.showConnectionFace(false, false);
    RegWriteProtocol();
    // A different controller may be on the line by the next start; this makes Setdata_read compare
    // the model options again.
    LocalDataflg = true;
    m_host.forgetMonitorValues();
}

// ------------------------------------------------------------------ menus

void ConnectionSearch::mnuComset_Click()
{
    if (searchRunning())
        return;
    // The search after the dialog replaces VQ7RCom, which must not happen while the session is
    // online.
    if (Onlineflg) {
        MsgNotice({58});
        return;
    }
    QString text;
    for (const char *name : {"Port", "Speed", "Databit", "Stopbit", "Parity", "strAdr"}) {
        // A value that is not stored leaves the current setting as it is.
        if (!RegRead(QLatin1String(name), text))
            continue;
        const QString key = QLatin1String(name);
        if (key == QLatin1String("Port"))
            ::Port = text;
        else if (key == QLatin1String("Speed"))
            Speed = text;
        else if (key == QLatin1String("Databit"))
            Databit = text;
        else if (key == QLatin1String("Stopbit"))
            Stopbit = text;
        else if (key == QLatin1String("Parity"))
            Parity = text;
        else
            strAdr = text;
    }
    int16_t number = 0;
    if (RegRead(QStringLiteral("Protocol"), text) && ParseStoredNumber(text, number))
        Protocol = number;
    // A stored tab the strip does not have is left alone.
    if (RegRead(QStringLiteral("SSTab1"), text) && ParseStoredNumber(text, number))
        SetTabStripIndex(1, number);
    if (RegRead(QStringLiteral("SSTab2"), text) && ParseStoredNumber(text, number))
        SetTabStripIndex(2, number);
    Beep();

    // The fourth character is the number: "COM3" gives 3. A text without a digit there gives 0.
    ComPortNo = int16_t(::Port.mid(3, 1).toInt());

    m_host.runCommSettingsDialog();
    if (!ComCancelflg)
        checkcommunicate();
}

void ConnectionSearch::mnuUpload_Click()
{
    if (confirmUpload())
        queueUpload();
}

bool ConnectionSearch::confirmUpload()
{
    if (!Onlineflg) {
        MsgNotice({98});
        Beep();
        return false;
    }
    if (!MsgAskYesNo({511})) {
        Beep();
        return false;
    }
    Beep();
    return true;
}

void ConnectionSearch::queueUpload()
{
    // Tested again because the session may have gone offline since the question was answered.
    if (!Onlineflg) {
        MsgNotice({98});
        Beep();
        return;
    }
    ReqCode = TimerReq::Upload;
    Uploadflg = true;
}

void ConnectionSearch::mnuDownload_Click()
{
    if (const auto values = confirmDownload())
        queueDownload(*values);
}

std::optional<SetValueArray> ConnectionSearch::confirmDownload()
{
    // Everything that rules a download out is tested before the question, so the operator is not
    // asked in vain.
    if (!Onlineflg) {
        MsgNotice({40});
        Beep();
        return std::nullopt;
    }
    if (!Setdataflg) {
        MsgNotice({196});
        Beep();
        return std::nullopt;
    }
    if (uint16_t(Mon_status) & StatusBits::ATRunning) {
        MsgNotice({503, 504});
        Beep();
        return std::nullopt;
    }
    if (!MsgAskYesNo({512})) {
        Beep();
        return std::nullopt;
    }
    Beep();
    // The caller gets a copy of the values as they were confirmed; later edits in the window do
    // not change what is downloaded.
    return SetData;
}

void ConnectionSearch::queueDownload(const SetValueArray &values)
{
    if (!Onlineflg) {
        MsgNotice({40});
        Beep();
        return;
    }
    Downloadflg = true;
    // Both ends of the range are included; entries of OldData outside it keep their values.
    for (int k = Param::FirstUser; k <= Param::LastUser; ++k)
        OldData(k) = values(k);
    ReqCode = TimerReq::DownloadOld;
}
