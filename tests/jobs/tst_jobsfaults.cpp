// The request jobs against a simulated controller that misbehaves as an operator may
// meet it: late replies, refused or unanswered special access, the port taken away
// while a transfer waits, a dialog opened meanwhile, a line that never falls quiet.
#include "JobsExpect.h"

#include "ConnectionSearch.h"
#include "EditEntry.h"
#include "MonotonicClock.h"
#include "StringTable.h"

#include <QtTest>

#include <QApplication>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <map>
#include <memory>

using namespace jobstest;
using vq7rsim::Fault;
using SimProtocol = vq7rsim::Protocol;

Q_DECLARE_METATYPE(vq7rsim::Protocol)
Q_DECLARE_METATYPE(vq7rsim::Fault::Scope)

namespace {

Fault fault(Fault::Kind kind, int reg, Fault::Scope scope, int times = -1)
{
    Fault f;
    f.kind = kind;
    f.reg = reg;
    f.scope = scope;
    f.times = times;
    return f;
}

} // namespace

class TestJobsFaults : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void latePolls_data();
    void latePolls();
    void slowPollKeepsValuesCurrent();
    void lateSpecialReads_data();
    void lateSpecialReads();
    void specialWrite_data();
    void specialWrite();
    void atBias_data();
    void atBias();
    void portGoneInsideWait_data();
    void portGoneInsideWait();
    void dialogDuringTransferWait();
    void writeQueuedInWaitIsKept();
    void trivolanStreamAfterRegisterZero();

private:
    void startRig(SimProtocol protocol, const vq7rsim::ModelOptions &o)
    {
        QString why;
        QVERIFY2(m_rig.start(protocol, o, &why), qPrintable(why));
        m_panel1.clear();
        connect(m_rig.win.get(), &MainDisp::panelTextSet, this, [this](int panel, const QString &text) {
            if (panel == 1 && !text.isEmpty())
                m_panel1 << text;
        });
    }
    // The last "OK" or "NG" the status bar was given.
    QString lastVerdict() const { return m_panel1.isEmpty() ? QString() : m_panel1.last(); }

    JobsRig m_rig;
    QStringList m_panel1;
};

void TestJobsFaults::cleanup()
{
    m_rig.stop();
}

// ---------------------------------------------------------------- late replies

void TestJobsFaults::latePolls_data()
{
    QTest::addColumn<SimProtocol>("protocol");
    QTest::newRow("ascii") << SimProtocol::ModbusAscii;
    QTest::newRow("rtu") << SimProtocol::ModbusRtu;
    QTest::newRow("trivolan") << SimProtocol::Trivolan;
}

void TestJobsFaults::latePolls()
{
    // The first two requests are answered after their tries have timed out. No reply
    // may be stored under another poll's word, and polling ends with the true values.
    QFETCH(SimProtocol, protocol);
    startRig(protocol, options(0));
    auto &sim = *m_rig.sim;
    sim.withController([](vq7rsim::Controller &c) { c.setProcessValue(50); });
    const int polled[] = {Param::Mon_PV, Param::Mon_status, Param::Mon_SV, Param::Mon_MV};
    std::map<int, int16_t> truth;
    QSet<int16_t> distinct;
    for (int i : polled) {
        truth[i] = sim.registerValue(modbusReg(i));
        distinct << truth[i];
        MonData(i) = -1;
    }
    QCOMPARE(distinct.size(), 4);
    QVERIFY(!distinct.contains(-1));
    Fault late = fault(Fault::Late, -1, Fault::StandardOnly, 2);
    late.delayMs = 500; // the try's time-out is 300 ms
    sim.addFault(late);

    PollStep = 0;
    ReqCode = TimerReq::Poll;
    for (int n = 0; n < 7; ++n) {
        m_rig.jobs().Timer1_Timer();
        for (int i : polled)
            QVERIFY2(MonData(i) == -1 || MonData(i) == truth[i],
                     qPrintable(QString("poll %1: word %2 holds %3").arg(n).arg(i).arg(MonData(i))));
    }
    for (int i : polled)
        QCOMPARE(MonData(i), truth[i]);
}

void TestJobsFaults::slowPollKeepsValuesCurrent()
{
    // Every reply comes after all three tries of its read: the poll takes several seconds to
    // come round to PV again. PV stays current until its next read, every time, once the
    // poll has been round once.
    startRig(SimProtocol::ModbusAscii, options(0));
    Fault late = fault(Fault::Late, -1, Fault::StandardOnly);
    late.delayMs = 700; // the tries' time-outs are 300 ms
    m_rig.sim->addFault(late);
    PollStep = 0;
    ReqCode = TimerReq::Poll;
    qint64 previousPv = -1;
    for (int n = 0; n < 14; ++n) {
        const bool pvNext = PollStep == 0 || PollStep == 4;
        if (pvNext && n >= 7) {
            const qint64 now = MonotonicMs();
            QVERIFY2(MonCurrent.isCurrent(Param::Mon_PV, now),
                     qPrintable(QString("step %1, PV read %2 ms ago").arg(PollStep).arg(now - previousPv)));
        }
        m_rig.jobs().Timer1_Timer();
        if (pvNext)
            previousPv = MonotonicMs();
    }
    QVERIFY(MonotonicMs() - previousPv > 3000); // the poll was slow indeed
    m_rig.sim->clearFaults();
}

void TestJobsFaults::lateSpecialReads_data()
{
    QTest::addColumn<SimProtocol>("protocol");
    QTest::addColumn<Fault::Scope>("scope");
    QTest::newRow("ascii") << SimProtocol::ModbusAscii << Fault::AnyRequest;
    QTest::newRow("rtu") << SimProtocol::ModbusRtu << Fault::AnyRequest;
    // An unanswered Trivolan write of register 0000 asks for no special reads.
    QTest::newRow("trivolan") << SimProtocol::Trivolan << Fault::NativeOnly;
}

void TestJobsFaults::lateSpecialReads()
{
    // Every reply comes after its first try has timed out, the special reads' native ones
    // too. A late read reply must not be taken for an answer to the relock (which means
    // the keys are being operated), and each special value is its own.
    QFETCH(SimProtocol, protocol);
    QFETCH(Fault::Scope, scope);
    startRig(protocol, options(1));
    auto &sim = *m_rig.sim;
    sim.setSpecialValue(vq7rsim::Special::ContactInput, 0);
    sim.setSpecialValue(vq7rsim::Special::SV2, 211);
    sim.setSpecialValue(vq7rsim::Special::SV3, 322);
    sim.setSpecialValue(vq7rsim::Special::SV4, 433);
    Fault late = fault(Fault::Late, -1, scope);
    late.delayMs = 450; // the tries' time-outs are 300 and 400 ms
    sim.addFault(late);

    for (int round = 0; round < 2; ++round) {
        SetData(Param::SV2) = SetData(Param::SV3) = SetData(Param::SV4) = -1;
        m_rig.jobs().Timer5_Timer();
        const QString shown = m_rig.messages.shown.isEmpty() ? QString() : m_rig.messages.shown.first().text;
        QVERIFY2(shown.isEmpty(), qPrintable(QString("round %1: %2").arg(round).arg(shown)));
        QCOMPARE(SetData(Param::SV2), int16_t(211));
        QCOMPARE(SetData(Param::SV3), int16_t(322));
        QCOMPARE(SetData(Param::SV4), int16_t(433));
    }
    sim.clearFaults();
}

// ---------------------------------------------------------------- special access writes

void TestJobsFaults::specialWrite_data()
{
    QTest::addColumn<SimProtocol>("protocol");
    QTest::addColumn<QString>("trouble");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("unlocks");
    QTest::addColumn<bool>("readBack");
    QTest::addColumn<int>("keyBoxes");
    QTest::addColumn<bool>("gaveUp"); // 715 shown, once
    const int n = RequestJobs::kMaxAccessAttempts;
    QTest::newRow("ascii accepted") << SimProtocol::ModbusAscii << "" << true << 2 << true << 0 << false;
    QTest::newRow("ascii wrong unlock word")
        << SimProtocol::ModbusAscii << "word" << false << 1 << false << 0 << false;
    QTest::newRow("trivolan wrong unlock word")
        << SimProtocol::Trivolan << "word" << false << n << false << 0 << true;
    QTest::newRow("ascii NAK on the special write")
        << SimProtocol::ModbusAscii << "nak" << false << 1 << false << 0 << false;
    QTest::newRow("trivolan NAK on the special write")
        << SimProtocol::Trivolan << "nak" << false << 1 << false << 0 << false;
    QTest::newRow("rtu unlock given up")
        << SimProtocol::ModbusRtu << "unlock" << false << n << false << 0 << true;
    // The value is taken; the relock is refused again and again: no second bracket.
    QTest::newRow("ascii relock answered")
        << SimProtocol::ModbusAscii << "relock" << true << 1 << false << n - 1 << true;
}

void TestJobsFaults::specialWrite()
{
    QFETCH(SimProtocol, protocol);
    QFETCH(QString, trouble);
    QFETCH(bool, accepted);
    QFETCH(int, unlocks);
    QFETCH(bool, readBack);
    QFETCH(int, keyBoxes);
    QFETCH(bool, gaveUp);
    startRig(protocol, options(1));
    auto &sim = *m_rig.sim;
    const int16_t operatorProtocol = Protocol;
    if (trouble == "word")
        UnlockWord = QStringLiteral("4321");
    if (trouble == "nak") {
        sim.addFault(fault(Fault::Exception, 0xFC32, Fault::NativeOnly));
        sim.addFault(fault(Fault::Exception, 0x001D, Fault::NativeOnly));
    }
    if (trouble == "unlock") {
        Fault f = fault(Fault::Exception, 0, Fault::StandardOnly);
        f.code = "02";
        sim.addFault(f);
    }
    if (trouble == "relock")
        sim.addFault(fault(Fault::KeyRefusal, 0, Fault::NativeOnly));
    Setdataflg = false;
    SetData(Param::SV) = 100;
    SetData(Param::Contact_input) = 0;
    SetItem = Param::SV2;
    OldData(Param::SV2) = 0;
    SetData(Param::SV2) = 200;
    ReqCode = TimerReq::WriteItem;
    m_rig.jobs().Timer1_Timer();

    const QStringList seq = m_rig.requests();
    QCOMPARE(seq.first(), W(Param::SV, 100));
    QCOMPARE(seq.filter(QRegularExpression("^W " + RegAdr(Param::Access_word) + " ")).size(), unlocks);
    QCOMPARE(seq.count("a FC32"), readBack ? 2 : 0);
    QCOMPARE(lastVerdict(), accepted ? QString("OK") : QString("NG"));
    QCOMPARE(SetData(Param::SV2), int16_t(accepted ? 200 : 0));
    QCOMPARE(sim.specialValue(vq7rsim::Special::SV2), int16_t(accepted ? 200 : 0));
    QCOMPARE(Setdataflg, accepted);
    const QStringList shown = shownTexts(m_rig.messages);
    QCOMPARE(shown.count(LoadResStrings({455, 456})), keyBoxes);
    QCOMPARE(shown.count(LoadResString(715)), gaveUp ? 1 : 0);
    QCOMPARE(shown.size(), keyBoxes + (gaveUp ? 1 : 0));
    // Special writes report through the status bar only.
    QVERIFY(!ComErrflg);
    QVERIFY(m_rig.win->Text_readmsg2->isHidden());
    QCOMPARE(Protocol, operatorProtocol);
    QVERIFY(!m_rig.jobs().bracketOpen());
    QCOMPARE(ReqCode, int16_t(TimerReq::Poll));
}

// ---------------------------------------------------------------- AT bias

void TestJobsFaults::atBias_data()
{
    QTest::addColumn<SimProtocol>("protocol");
    QTest::addColumn<int>("inputType");
    QTest::addColumn<bool>("refused");
    // Register 0000 reads below 266: the AT bias goes through atb.
    QTest::newRow("ascii, integer input: two plain writes") << SimProtocol::ModbusAscii << 0 << false;
    QTest::newRow("trivolan, integer input: two plain writes") << SimProtocol::Trivolan << 0 << false;
    QTest::newRow("ascii, fine input: special access") << SimProtocol::ModbusAscii << 1 << false;
    QTest::newRow("trivolan, fine input: special access") << SimProtocol::Trivolan << 1 << false;
    QTest::newRow("rtu, both writes refused") << SimProtocol::ModbusRtu << 0 << true;
}

void TestJobsFaults::atBias()
{
    QFETCH(SimProtocol, protocol);
    QFETCH(int, inputType);
    QFETCH(bool, refused);
    startRig(protocol, options(0));
    auto &sim = *m_rig.sim;
    const uint16_t reg = modbusReg(Param::AT_bias);
    const int16_t before = sim.registerValue(reg);
    const int16_t wanted = int16_t(before + 80); // above 50: the fine path takes special access
    if (refused)
        sim.addFault(fault(Fault::Exception, reg, Fault::StandardOnly, 2));
    Setdataflg = false;
    SetData(Param::SV) = 100;
    SetData(Param::Input_type) = int16_t(inputType);
    SetItem = Param::AT_bias;
    OldData(Param::AT_bias) = before;
    SetData(Param::AT_bias) = wanted;
    ReqCode = TimerReq::WriteItem;
    m_rig.jobs().Timer1_Timer();

    const int16_t held = refused ? before : wanted;
    QCOMPARE(sim.registerValue(reg), held);
    QCOMPARE(SetData(Param::AT_bias), held);
    QCOMPARE(lastVerdict(), refused ? QString("NG") : QString("OK"));
    QCOMPARE(Setdataflg, !refused);
    QCOMPARE(m_rig.requests().last(), R(Param::AT_bias));
    QCOMPARE(m_rig.requests().count("q FC90 " + HexWord(wanted)), inputType == 1 ? 2 : 0);
    QVERIFY(m_rig.messages.shown.isEmpty());
}

// ---------------------------------------------------------------- the port taken away

void TestJobsFaults::portGoneInsideWait_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("closer");
    for (auto [name, code] :
         {std::pair{"upload", int(TimerReq::Upload)}, std::pair{"download", int(TimerReq::Download)},
          std::pair{"download of the kept values", int(TimerReq::DownloadOld)}}) {
        QTest::newRow(qPrintable(QString("%1, watchdog").arg(name))) << code << "watchdog";
        QTest::newRow(qPrintable(QString("%1, Offline button").arg(name))) << code << "offline";
    }
}

void TestJobsFaults::portGoneInsideWait()
{
    QFETCH(int, code);
    QFETCH(QString, closer);
    startRig(SimProtocol::ModbusAscii, options(0));
    MainDisp &w = *m_rig.win;
    RequestJobs &jobs = m_rig.jobs();
    for (QTimer *t : {w.Timer1, w.Timer5, w.Timer6})
        t->start();
    Mon_status = 0;
    Setdataflg = code != TimerReq::Upload;
    const bool setdataBefore = Setdataflg;
    Uploadflg = code == TimerReq::Upload;
    Downloadflg = !Uploadflg;
    for (int i = Param::FirstUser; i <= Param::LastUser; ++i)
        OldData(i) = SetData(i);
    bool inside = false;
    QTimer::singleShot(0, &w, [&] {
        inside = jobs.isBusy() && !jobs.WaitDoneflg;
        if (closer == "watchdog") {
            ComErrflg = true;
            ComErrcnt = 4;
            jobs.Timer6_Timer();
        } else {
            w.Search->Cmd_ONOFF_Click();
        }
    });
    ReqCode = int16_t(code);
    jobs.Timer1_Timer();

    QVERIFY(inside);
    QVERIFY(!PortOpenflg && !Onlineflg);
    // Nothing after the transfer flag: no exchange on the closed port, nothing stored.
    QCOMPARE(m_rig.requests(), QStringList{W(Param::Transfer_flag, 1)});
    QCOMPARE(Setdataflg, setdataBefore);
    QVERIFY(!ComErrflg);
    QVERIFY(w.Text_readmsg2->isHidden());
    for (QWidget *shown : {static_cast<QWidget *>(w.Frame4), static_cast<QWidget *>(w.Frame5),
                           static_cast<QWidget *>(w.Lbl_UPmsg), static_cast<QWidget *>(w.Lbl_UPmsg2),
                           static_cast<QWidget *>(w.ProgressBar1), static_cast<QWidget *>(w.ProgressBar2)})
        QVERIFY(shown->isHidden());
    QCOMPARE(w.panelText(4), QString());
    QVERIFY(!Uploadflg && !Downloadflg);
    for (QTimer *t : {w.Timer1, w.Timer5, w.Timer6})
        QVERIFY(!t->isActive());
}

// ---------------------------------------------------------------- a dialog during a wait

void TestJobsFaults::dialogDuringTransferWait()
{
    // An edit button clicked while an upload waits opens its dialog once the upload has
    // returned; polling goes on while the dialog is open.
    startRig(SimProtocol::ModbusAscii, options(0));
    MainDisp &w = *m_rig.win;
    RequestJobs &jobs = m_rig.jobs();
    // The count lives as long as the handler: the simulator's thread goes on calling it
    // until the rig stops, after this function has returned.
    const auto exchangeCount = std::make_shared<std::atomic<int>>(0);
    m_rig.sim->setExchangeHandler([exchangeCount](const vq7rsim::Exchange &) { ++*exchangeCount; });
    std::atomic<int> &exchanges = *exchangeCount;
    Setdataflg = true;
    SetData(Param::AT_AR) = 0;

    bool clickedInside = false;
    QTimer::singleShot(0, &w, [&] {
        clickedInside = jobs.isBusy() && !jobs.WaitDoneflg;
        w.Edit->Cmd_set_Click(Param::P_band - 10);
    });
    int atOpen = -1, atClose = -1;
    bool openedInsideJob = true;
    QTimer watcher;
    watcher.setInterval(20);
    connect(&watcher, &QTimer::timeout, this, [&] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog || atOpen >= 0)
            return;
        atOpen = exchanges;
        openedInsideJob = jobs.isBusy();
        QTimer::singleShot(1500, dialog, [&, dialog] {
            atClose = exchanges;
            dialog->reject();
        });
    });
    watcher.start();
    ReqCode = TimerReq::Upload;
    w.Timer1->start(); // its ticks inside the upload's wait are let go
    jobs.Timer1_Timer();
    const int uploaded = int(uploadRequests(false).size());
    QCOMPARE(m_rig.requests().mid(0, uploaded), uploadRequests(false));

    QTRY_VERIFY_WITH_TIMEOUT(atClose >= 0, 30000);
    w.Timer1->stop();
    QVERIFY(clickedInside);
    QVERIFY(!openedInsideJob);
    QCOMPARE(SetItem, int16_t(Param::P_band));
    // The request timer kept polling while the dialog was open.
    QVERIFY2(atClose - atOpen >= 5, qPrintable(QString("%1 exchanges").arg(atClose - atOpen)));
    QVERIFY(m_rig.messages.shown.isEmpty());
}

void TestJobsFaults::writeQueuedInWaitIsKept()
{
    // A dialog's write comes while an upload waits, and the upload is asked for again:
    // the write still runs next.
    startRig(SimProtocol::ModbusAscii, options(0));
    MainDisp &w = *m_rig.win;
    RequestJobs &jobs = m_rig.jobs();
    QTimer::singleShot(0, &w, [&] {
        SetItem = Param::AL1_value;
        OldData(SetItem) = SetData(SetItem);
        SetData(SetItem) = 77;
        jobs.WriteRequest();
        w.Timer1->stop();
        ReqCode = TimerReq::Upload;
    });
    ReqCode = TimerReq::Upload;
    jobs.Timer1_Timer();
    QCOMPARE(ReqCode, int16_t(TimerReq::WriteItem));
    const int uploaded = int(uploadRequests(false).size());
    jobs.Timer1_Timer();
    QCOMPARE(m_rig.requests().mid(uploaded), (QStringList{W(Param::AL1_value, 77), R(Param::AL1_value)}));
    QCOMPARE(m_rig.sim->registerValue(modbusReg(Param::AL1_value)), int16_t(77));
}

// ---------------------------------------------------------------- a line that never falls quiet

void TestJobsFaults::trivolanStreamAfterRegisterZero()
{
    // After the periodic write of register 0000 the line keeps sending: the write comes
    // back all the same, and polling goes on.
    startRig(SimProtocol::Trivolan, options(0));
    Mon_option1 = 0; // no special reads follow
    SetData(Param::Input_type) = 0;
    m_rig.sim->addFault(fault(Fault::Stream, 0, Fault::StandardOnly, 1));
    m_rig.jobs().Timer5_Timer();
    QCOMPARE(m_rig.requests(), QStringList{W(Param::Access_word, 0)});

    Mon_SV = -1;
    PollStep = 2; // SV
    ReqCode = TimerReq::Poll;
    m_rig.jobs().Timer1_Timer();
    QCOMPARE(Mon_SV, int16_t(100));
    QCOMPARE(m_rig.win->panelText(1), QString("OK"));
    m_rig.sim->clearFaults();
}

QTEST_MAIN(TestJobsFaults)
#include "tst_jobsfaults.moc"
