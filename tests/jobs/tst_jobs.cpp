// The request jobs against the simulated controller: the poll and its judgement, the
// single write, the special access bracket, the periodic reads, the watchdog, and that
// no second job starts while one runs. Upload and download: tst_jobstransfers.
#include "JobsExpect.h"

#include "SettingsStore.h"
#include "StringTable.h"

#include <QtTest>

#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

using namespace jobstest;
using vq7rsim::Fault;
using vq7rsim::ModelOptions;
using SimProtocol = vq7rsim::Protocol;

// QFETCH and QTest::addColumn carry values through QVariant, which needs the enum registered here.
// The SimProtocol used in the data functions is an alias of this same type, so the one declaration
// covers both spellings.
Q_DECLARE_METATYPE(vq7rsim::Protocol)

class TestJobs : public QObject
{
    Q_OBJECT
private slots:
    // QtTest calls this slot after each data row as well as after each plain test, so a row starts
    // its own rig and leaves no faults or recorded requests to the next one.
    void cleanup();
    void pollCycle_data();
    void pollCycle();
    void pollJudgement_data();
    void pollJudgement();
    void statusCheck_data();
    void statusCheck();
    void rereadRequestUploads();
    void writeOutcomes_data();
    void writeOutcomes();
    void manualSteps_data();
    void manualSteps();
    void outOffKeyKeepsAutoManual();
    void specialAccessWrite_data();
    void specialAccessWrite();
    void boundedSpecialAccess_data();
    void boundedSpecialAccess();
    void periodicReads_data();
    void periodicReads();
    void periodicReadsLeaveThePollItsShare_data();
    void periodicReadsLeaveThePollItsShare();
    void watchdogCount_data();
    void watchdogCount();
    void watchdogOfflineOnSilence();
    void nothingStartsInsideAJob_data();
    void nothingStartsInsideAJob();

private:
    // Brings the simulated controller and the program up for one row. When the start fails, the
    // rig puts its reason in `why`, which is printed with the failed check.
    void startRig(SimProtocol protocol, const ModelOptions &o)
    {
        QString why;
        QVERIFY2(m_rig.start(protocol, o, &why), qPrintable(why));
    }

    // One rig serves the whole class: a test starts it with the options it needs, works through
    // its `sim`, `win`, `jobs()` and `messages`, and cleanup() stops it.
    JobsRig m_rig;
};

void TestJobs::cleanup()
{
    m_rig.stop();
}

// ---------------------------------------------------------------- poll

void TestJobs::pollCycle_data()
{
    // The list gives the parameter index expected at poll steps 0 to 6. Steps 0 to 3 are the same
    // in all rows. Step 4 reads 2 in place of 0 with heating/cooling, step 5 reads 5 in place of 4
    // with a heater-break option, and step 6 reads 6 in place of 3 with the three-phase one.
    QTest::addColumn<SimProtocol>("protocol");
    QTest::addColumn<int>("heatCool");
    QTest::addColumn<int>("hb");
    QTest::addColumn<QList<int>>("indexes");
    QTest::newRow("ascii, no options")
        << SimProtocol::ModbusAscii << 0 << 0 << QList<int>{0, 4, 3, 1, 0, 4, 3};
    QTest::newRow("rtu, heating/cooling, 3-phase HB")
        << SimProtocol::ModbusRtu << 1 << 3 << QList<int>{0, 4, 3, 1, 2, 5, 6};
    QTest::newRow("trivolan, 1-phase HB")
        << SimProtocol::Trivolan << 0 << 1 << QList<int>{0, 4, 3, 1, 0, 5, 3};
}

// Seven ticks make one full poll cycle, so PollStep must be back at 0 afterwards. The ticks are
// called directly instead of letting Timer1 run, which ties each step to exactly one request
// whatever the speed of the machine.
void TestJobs::pollCycle()
{
    QFETCH(SimProtocol, protocol);
    QFETCH(int, heatCool);
    QFETCH(int, hb);
    QFETCH(QList<int>, indexes);
    startRig(protocol, options(0, 1, heatCool, hb));
    // Set beforehand so that the check below shows the cycle clearing it.
    DataChangeflg = true;
    ReqCode = TimerReq::Poll;
    for (int n = 0; n < 7; ++n)
        m_rig.jobs().Timer1_Timer();

    QStringList expected;
    for (int i : indexes)
        expected << R(i);
    QCOMPARE(m_rig.requests(), expected);
    QCOMPARE(PollStep, int16_t(0));
    QCOMPARE(ReqCode, int16_t(TimerReq::Poll));
    QVERIFY(!DataChangeflg);
    QCOMPARE(Mon_SV, int16_t(100));
    QCOMPARE(m_rig.win->panelText(1), QString("OK"));
    QVERIFY(!ComErrflg);
}

// The fault column is a plain int so that -1 can mean no fault; other values are cast back to
// Fault::Kind. An error reply and no reply are told apart: the first shows NG without the notice,
// the second leaves the panel empty and raises the notice.
void TestJobs::pollJudgement_data()
{
    QTest::addColumn<SimProtocol>("protocol");
    QTest::addColumn<int>("fault"); // -1 none
    QTest::addColumn<QString>("panel");
    QTest::addColumn<bool>("noReply");
    QTest::addColumn<bool>("stored");
    QTest::newRow("ascii accepted") << SimProtocol::ModbusAscii << -1 << "OK" << false << true;
    QTest::newRow("ascii exception") << SimProtocol::ModbusAscii << int(Fault::Exception) << "NG" << false
                                     << false;
    QTest::newRow("ascii nothing") << SimProtocol::ModbusAscii << int(Fault::Silence) << "" << true << false;
    QTest::newRow("ascii check error counts as nothing")
        << SimProtocol::ModbusAscii << int(Fault::BadCheck) << "" << true << false;
    QTest::newRow("rtu accepted") << SimProtocol::ModbusRtu << -1 << "OK" << false << true;
    QTest::newRow("trivolan accepted") << SimProtocol::Trivolan << -1 << "OK" << false << true;
    QTest::newRow("trivolan error") << SimProtocol::Trivolan << int(Fault::Exception) << "NG" << false
                                    << false;
}

// Judges a single poll of the monitor SV. Whatever the outcome, PollStep goes on to 3, so a
// register that fails does not hold up the ones after it.
void TestJobs::pollJudgement()
{
    QFETCH(SimProtocol, protocol);
    QFETCH(int, fault);
    QFETCH(QString, panel);
    QFETCH(bool, noReply);
    QFETCH(bool, stored);
    startRig(protocol, options(0));
    if (fault >= 0) {
        Fault f;
        f.kind = Fault::Kind(fault);
        m_rig.sim->addFault(f);
    }
    // The controller answers 100, so a -1 still here after the tick proves that a failed reply
    // stored nothing.
    Mon_SV = -1;
    // Step 2 reads parameter index 3, the third entry of the lists in pollCycle_data.
    PollStep = 2; // SV
    ReqCode = TimerReq::Poll;
    m_rig.jobs().Timer1_Timer();
    QCOMPARE(m_rig.win->panelText(1), panel);
    QCOMPARE(ComErrflg, noReply);
    // isHidden() tells whether the label itself was hidden, while isVisible() would also be false
    // whenever the window around it is not shown.
    QCOMPARE(!m_rig.win->Text_readmsg2->isHidden(), noReply);
    QCOMPARE(Mon_SV, stored ? int16_t(100) : int16_t(-1));
    QCOMPARE(PollStep, int16_t(3));
}

// The code stays 1 while there is nothing to fetch and becomes 4, the upload, for the read-again
// bit 0x8000 or when the AT bit 0x0800 has gone since the last check.
void TestJobs::statusCheck_data()
{
    QTest::addColumn<bool>("atBefore");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("codeAfter");
    QTest::addColumn<bool>("atAfter");
    QTest::newRow("quiet") << false << 0x0000 << 1 << false;
    QTest::newRow("read again") << false << 0x8000 << 4 << false;
    QTest::newRow("AT starts: latch only") << false << 0x0800 << 1 << true;
    QTest::newRow("AT runs on") << true << 0x0800 << 1 << true;
    QTest::newRow("AT ended: upload once") << true << 0x0000 << 4 << false;
}

// ATflg remembers the AT bit from one check to the next, which is how the end of AT is seen: flag
// set, bit clear. The flag must drop in the same check, or the following check would ask for
// another upload.
void TestJobs::statusCheck()
{
    QFETCH(bool, atBefore);
    QFETCH(int, status);
    QFETCH(int, codeAfter);
    QFETCH(bool, atAfter);
    startRig(SimProtocol::ModbusAscii, options(0));
    ATflg = atBefore;
    // 0x8000 is 32768, too large for int16_t. Going through uint16_t keeps the bit pattern, so
    // Mon_status becomes -32768 with its top bit set, as a status word off the line would.
    Mon_status = int16_t(uint16_t(status));
    ReqCode = TimerReq::Poll;
    m_rig.jobs().statecomchk();
    QCOMPARE(int(ReqCode), codeAfter);
    QCOMPARE(ATflg, atAfter);

    // A code outside 0 to 5 turns into polling on the next tick, without a job.
    ReqCode = 7;
    m_rig.jobs().Timer1_Timer();
    QCOMPARE(ReqCode, int16_t(TimerReq::Poll));
    QVERIFY(m_rig.requests().isEmpty());
}

// Follows a front-panel change through two ticks: the first polls the status word and finds the
// read-again request, the second runs the upload that fetches the new value and then returns the
// code to polling.
void TestJobs::rereadRequestUploads()
{
    startRig(SimProtocol::ModbusAscii, options(0));
    m_rig.sim->withController([](vq7rsim::Controller &c) { c.frontPanelEdit(0x0004, 25); });
    PollStep = 1; // status word
    ReqCode = TimerReq::Poll;
    m_rig.jobs().Timer1_Timer();
    QCOMPARE(ReqCode, int16_t(TimerReq::Upload));
    // Drops the status-word poll from the record, so that the comparison below sees the upload's
    // requests alone.
    m_rig.sim->clearExchanges();
    m_rig.jobs().Timer1_Timer();
    QCOMPARE(m_rig.requests(), uploadRequests(false));
    QCOMPARE(SetData(Param::P_band), int16_t(25));
    QCOMPARE(ReqCode, int16_t(TimerReq::Poll));
    QVERIFY(Setdataflg);
    QCOMPARE(m_rig.win->ProgressBar1->value(), 53);
    QVERIFY(m_rig.win->Frame4->isHidden());
}

// ---------------------------------------------------------------- single write

void TestJobs::writeOutcomes_data()
{
    // The outcome text steers both the faults set up in writeOutcomes and the requests it expects.
    // An item the controller did not take must not stay on display as if it had: it ends up as
    // read back, or as it was before the edit when the read-back fails too.
    QTest::addColumn<SimProtocol>("protocol");
    QTest::addColumn<int>("item");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<int>("after"); // SetData(item) afterwards
    QTest::addColumn<bool>("keyNotice");
    QTest::newRow("ascii accepted") << SimProtocol::ModbusAscii << 13 << 30 << "accept" << 30 << false;
    QTest::newRow("ascii keys operated: read back")
        << SimProtocol::ModbusAscii << 13 << 30 << "keys" << 10 << true;
    QTest::newRow("ascii negative value")
        << SimProtocol::ModbusAscii << 23 << -200 << "accept" << -200 << false;
    QTest::newRow("ascii keys operated, read-back unanswered: restored")
        << SimProtocol::ModbusAscii << 13 << 30 << "keys, silent read" << 10 << true;
    QTest::newRow("ascii no reply: restored")
        << SimProtocol::ModbusAscii << 13 << 30 << "silence" << 10 << false;
    QTest::newRow("trivolan accepted") << SimProtocol::Trivolan << 23 << -200 << "accept" << -200 << false;
    QTest::newRow("trivolan keys operated") << SimProtocol::Trivolan << 13 << 30 << "keys" << 10 << true;
    QTest::newRow("trivolan AT refused: NG only")
        << SimProtocol::Trivolan << 12 << 1 << "onoff" << 0 << false;
    // Writing SV2 sends SV first. With the keys operated that first write is refused, the special
    // access is never begun, and SV2 goes back to the 0 it had.
    QTest::newRow("ascii SV2 with SV refused first")
        << SimProtocol::ModbusAscii << 58 << 200 << "keys" << 0 << true;
}

// Plays an operator's edit by hand: old value saved, new value set, WriteRequest(), then one tick.
// The tick writes the item and, unless the job stops at a refused SV, reads it back, so what is
// shown afterwards comes from the controller where it answers.
void TestJobs::writeOutcomes()
{
    QFETCH(SimProtocol, protocol);
    QFETCH(int, item);
    QFETCH(int, value);
    QFETCH(QString, outcome);
    QFETCH(int, after);
    QFETCH(bool, keyNotice);
    startRig(protocol, options(1));
    auto &sim = *m_rig.sim;
    SetData(Param::SV) = 100;
    SetData(Param::P_band) = 10;
    if (outcome == "onoff")
        sim.setRegisterValue(0x0004, 0); // AT cannot run under ON/OFF control
    // The old value has to be saved before the new one overwrites it, since it is the value
    // restored when neither the write nor the read-back is answered.
    OldData(item) = SetData(item);
    SetData(item) = int16_t(value);
    SetItem = int16_t(item);
    if (outcome.startsWith("keys"))
        sim.setKeyOperation(true);
    if (outcome == "silence")
        sim.addFault(Fault{});
    if (outcome == "keys, silent read") {
        // The fault sits on the item's own register but lets one exchange pass, so the write is
        // refused by the keys and the reads after it meet silence. Without `after` the write
        // itself would go unanswered and this would repeat the silence row.
        Fault readBack;
        readBack.reg = modbusReg(item);
        readBack.after = 1; // the write
        sim.addFault(readBack);
    }
    const bool silentRead = outcome == "silence" || outcome == "keys, silent read";

    m_rig.jobs().WriteRequest();
    QVERIFY(m_rig.win->Timer1->isActive());
    // WriteRequest() has started Timer1. It is stopped so that the tick called below is the one
    // that carries out the write.
    m_rig.win->Timer1->stop();
    SetItem = 33; // a job that ran before the tick may have stepped it
    m_rig.jobs().Timer1_Timer();

    // A request that gets no answer is sent three times in all, written here as twice(...) plus
    // one. With item 13 silent throughout that makes three writes and three reads, six requests;
    // with only the read-back silent, one write and three reads.
    QStringList expected;
    if (item == Param::SV2)
        expected << W(Param::SV, 100); // refused: nothing after it
    else if (outcome == "silence")
        expected << twice(W(item, int16_t(value))) << W(item, int16_t(value)) << twice(R(item)) << R(item);
    else if (outcome == "keys, silent read")
        expected << W(item, int16_t(value)) << twice(R(item)) << R(item);
    else
        expected << W(item, int16_t(value)) << R(item);
    QCOMPARE(m_rig.requests(), expected);
    QCOMPARE(int(SetData(item)), after);
    QCOMPARE(ReqCode, int16_t(TimerReq::Poll));
    QCOMPARE(!m_rig.win->Text_readmsg3->isHidden(), keyNotice);
    QCOMPARE(!m_rig.win->Text_readmsg5->isHidden(), keyNotice);
    QCOMPARE(m_rig.win->Timer3->isActive(), keyNotice);
    QCOMPARE(m_rig.messages.beeps, keyNotice ? 1 : 0);
    // A refusal by the keys is still a reply, so it does not raise the communication error; in the
    // key rows that depends on the read-back alone.
    QCOMPARE(ComErrflg, silentRead);
    QCOMPARE(!m_rig.win->Text_readmsg2->isHidden(), silentRead);
    if (outcome == "accept")
        QCOMPARE(int(sim.registerValue(modbusReg(item))), value);
    if (item != Param::SV2)
        QCOMPARE(m_rig.win->panelText(1), QString());
    QCOMPARE(m_rig.win->panelText(4), QString());

    // The key-operation notice goes again with the tick of Timer3.
    m_rig.jobs().Timer3_Timer();
    QVERIFY(m_rig.win->Text_readmsg3->isHidden() && m_rig.win->Text_readmsg5->isHidden());
    QVERIFY(!m_rig.win->Timer3->isActive());
}

// Values are in tenths of a percent. Button 0 adds 10 and button 5 takes 100, so 500 becomes 510
// or 400. From 995 button 0 would give 1005 and stops at 1000; from 5 button 3 would give -5,
// which stands with heating/cooling and is held at 0 without it.
void TestJobs::manualSteps_data()
{
    QTest::addColumn<bool>("online");
    QTest::addColumn<int>("heatCool");
    QTest::addColumn<int>("current"); // as the controller has it
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("expected");
    QTest::newRow("offline: nothing") << false << 0 << 500 << 0 << 500;
    QTest::newRow("+1.0") << true << 0 << 500 << 0 << 510;
    QTest::newRow("-10.0") << true << 0 << 500 << 5 << 400;
    QTest::newRow("stops at the high limit") << true << 0 << 995 << 0 << 1000;
    QTest::newRow("stops at the low limit") << true << 0 << 5 << 3 << 0;
    QTest::newRow("heating/cooling goes below zero") << true << 1 << 5 << 3 << -5;
    QTest::newRow("heating/cooling stops at -100.0 %") << true << 1 << -995 << 5 << -1000;
}

// A step button first reads the manual output, then steps it and leaves the write pending for the
// next tick. Offline it does nothing at all: no request, no change of value or request code.
void TestJobs::manualSteps()
{
    QFETCH(bool, online);
    QFETCH(int, heatCool);
    QFETCH(int, current);
    QFETCH(int, button);
    QFETCH(int, expected);
    startRig(SimProtocol::ModbusAscii, options(0, 1, heatCool));
    m_rig.sim->setRegisterValue(0x0039, int16_t(current));
    Onlineflg = online;
    // The limits are whole percents while the manual output is in tenths, so 100 here stops the
    // output at 1000. In the heating/cooling rows the low limit of 0 does not hold the output,
    // which may go down to -1000.
    SetData(Param::Out_high) = 100;
    SetData(Param::Out_low) = 0;
    SetData(Param::Manual_MV) = int16_t(current);
    ReqCode = TimerReq::Poll;
    m_rig.win->Manuval(button)->click();
    QCOMPARE(int(SetData(Param::Manual_MV)), expected);
    if (!online) {
        QVERIFY(m_rig.requests().isEmpty());
        QCOMPARE(ReqCode, int16_t(TimerReq::Poll));
        return;
    }
    QCOMPARE(m_rig.requests(), QStringList{R(Param::Manual_MV)});
    QCOMPARE(OldData(Param::Manual_MV), int16_t(current));
    QCOMPARE(ReqCode, int16_t(TimerReq::WriteItem));
    // The pending write must keep the item it was asked for. If the tick went by SetItem, the SV
    // would be written and register 0x0039 would keep its old value.
    SetItem = Param::SV; // stepped by something else before the tick
    m_rig.jobs().Timer1_Timer();
    QCOMPARE(m_rig.sim->registerValue(0x0039), int16_t(expected));
}

void TestJobs::outOffKeyKeepsAutoManual()
{
    // OUT/OFF key function 0 while in manual control switches to automatic first; when
    // that write gets no answer, the operator's manual selection comes back, not
    // whatever an earlier edit left in OldData.
    startRig(SimProtocol::ModbusAscii, options(0));
    Fault silentAutoManual;
    silentAutoManual.reg = 0x0038;
    // Confines the fault to standard requests, so the native exchanges that write the key function
    // still get their answers.
    silentAutoManual.scope = Fault::StandardOnly;
    m_rig.sim->addFault(silentAutoManual);
    // The controller starts with 1, so finding 0 at the end proves the write reached it.
    m_rig.sim->setSpecialValue(vq7rsim::Special::OutOffKey, 1);
    SetData(Param::SV) = 100;
    SetData(Param::Auto_Manual) = 1;
    OldData(Param::Auto_Manual) = 0; // stale
    SetItem = Param::OUTOFF_key;
    OldData(Param::OUTOFF_key) = 1;
    SetData(Param::OUTOFF_key) = 0;
    ReqCode = TimerReq::WriteItem;
    m_rig.jobs().Timer1_Timer();

    // The order expected is SV, three unanswered writes of automatic, three unanswered reads of
    // it, then the key function inside its bracket and its read-back. The failed switch to
    // automatic does not stop the key function from being written.
    QStringList expected{W(Param::SV, 100)};
    expected << twice(W(Param::Auto_Manual, 0)) << W(Param::Auto_Manual, 0);
    expected << twice(R(Param::Auto_Manual)) << R(Param::Auto_Manual);
    expected += bracket(nativePair("FC96", "004F", 0));
    expected += nativeRead("FC96");
    QCOMPARE(m_rig.requests(), expected);
    QCOMPARE(SetData(Param::Auto_Manual), int16_t(1));
    QCOMPARE(SetData(Param::OUTOFF_key), int16_t(0));
    QCOMPARE(m_rig.sim->specialValue(vq7rsim::Special::OutOffKey), int16_t(0));
}

void TestJobs::specialAccessWrite_data()
{
    QTest::addColumn<SimProtocol>("protocol");
    QTest::addColumn<int>("item");
    QTest::newRow("ascii SV2") << SimProtocol::ModbusAscii << 58;
    QTest::newRow("trivolan SV2") << SimProtocol::Trivolan << 58;
    QTest::newRow("ascii SV with alarm 1 standby") << SimProtocol::ModbusAscii << 11;
}

// Covers writes that need a special access bracket. Both items send SV as a standard write first,
// and afterwards the operator's protocol must be back and the controller locked again.
void TestJobs::specialAccessWrite()
{
    QFETCH(SimProtocol, protocol);
    QFETCH(int, item);
    startRig(protocol, options(1));
    // The bracket switches Protocol to the native index while it is open, so the operator's choice
    // is kept here to compare with afterwards.
    const int16_t operatorProtocol = Protocol;
    SetData(Param::SV) = 150;
    SetData(Param::AL1_type) = 8; // with standby
    SetData(Param::AL2_type) = 0;
    SetData(Param::Contact_input) = 0;
    SetItem = int16_t(item);
    OldData(item) = SetData(item);
    SetData(item) = item == Param::SV ? 150 : 200;
    ReqCode = TimerReq::WriteItem;
    m_rig.jobs().Timer1_Timer();

    QStringList expected{W(Param::SV, 150)};
    if (item == Param::SV2) {
        expected += bracket(QStringList{"` FF13"} + nativePair("FC32", "001D", 200));
        expected += nativeRead("FC32");
        QCOMPARE(m_rig.sim->specialValue(vq7rsim::Special::SV2), int16_t(200));
        QCOMPARE(SetData(Param::SV2), int16_t(200));
    } else {
        // Memory number 0 is SV itself: alarm 1's standby is reset as well.
        expected += bracket(QStringList{"` FF13"} + nativePair("FC30", "001C", 150) + twice("q FF1A 0000"));
        expected << R(Param::SV);
        QCOMPARE(SetData(Param::SV), int16_t(150));
    }
    QCOMPARE(m_rig.requests(), expected);
    QCOMPARE(Protocol, operatorProtocol);
    // Both ends are checked: the program counts its bracket as closed, and the controller really
    // has taken the relock.
    QVERIFY(!m_rig.jobs().bracketOpen());
    QVERIFY(!m_rig.sim->isUnlocked());
    QVERIFY(m_rig.messages.shown.isEmpty());
}

// ---------------------------------------------------------------- special access bounds

void TestJobs::boundedSpecialAccess_data()
{
    // Normally one unlock is sent and two relocks, the relock being unanswered when it works. In
    // trouble the job stops after n attempts. A key refusal shows a box between attempts, so n
    // attempts give n - 1 boxes and then the give-up message: were n 4, three boxes and one last
    // message.
    QTest::addColumn<QString>("trouble");
    QTest::addColumn<int>("unlocks");
    QTest::addColumn<int>("relocks");
    QTest::addColumn<int>("keyBoxes");
    QTest::addColumn<bool>("gaveUp");
    const int n = RequestJobs::kMaxAccessAttempts;
    QTest::newRow("normal") << "" << 1 << 2 << 0 << false;
    QTest::newRow("relock always answered") << "relock" << 1 << n << n - 1 << true;
    QTest::newRow("unlock answered with another error") << "unlock" << n << 0 << 0 << true;
    QTest::newRow("unlock refused, keys operated") << "keys" << n << 0 << n - 1 << true;
}

// Reads the OUT/OFF key function through the special access while one end of the bracket is in
// trouble. The point is that the job ends: a bounded number of attempts, then one message, with
// Protocol restored and the bracket closed even after giving up.
void TestJobs::boundedSpecialAccess()
{
    QFETCH(QString, trouble);
    QFETCH(int, unlocks);
    QFETCH(int, relocks);
    QFETCH(int, keyBoxes);
    QFETCH(bool, gaveUp);
    startRig(SimProtocol::ModbusAscii, options(1));
    Fault f;
    // Register 0 matches the bracket's own exchanges and leaves the read of FC96 alone. The scope
    // then picks the end: NativeOnly hits the relock, StandardOnly the unlock.
    f.reg = 0;
    if (trouble == "relock") {
        f.kind = Fault::KeyRefusal;
        f.scope = Fault::NativeOnly;
        m_rig.sim->addFault(f);
    } else if (trouble == "unlock") {
        f.kind = Fault::Exception;
        f.scope = Fault::StandardOnly;
        f.code = "02";
        m_rig.sim->addFault(f);
    } else if (trouble == "keys") {
        m_rig.sim->setKeyOperation(true);
    }
    Protocol = 0;
    SetItem = Param::OUTOFF_key;
    m_rig.jobs().Read_data();

    const QStringList seq = m_rig.requests();
    QCOMPARE(seq.count(unlock()), unlocks);
    QCOMPARE(seq.count(kRelock), relocks);
    // The value is read only once the unlock has succeeded, so the rows in which it never does
    // must show no read.
    QCOMPARE(seq.count("a FC96"), trouble == "relock" || trouble.isEmpty() ? 2 : 0);
    const QString keyText = LoadResStrings({455, 456});
    QCOMPARE(shownTexts(m_rig.messages).count(keyText), keyBoxes);
    QCOMPARE(shownTexts(m_rig.messages).contains(LoadResString(715)), gaveUp);
    QCOMPARE(m_rig.messages.shown.size(), keyBoxes + (gaveUp ? 1 : 0));
    QCOMPARE(m_rig.messages.beeps, trouble == "relock" ? keyBoxes : 0);
    QCOMPARE(Protocol, int16_t(0));
    QVERIFY(!m_rig.jobs().bracketOpen());
}

// ---------------------------------------------------------------- periodic reads

void TestJobs::periodicReads_data()
{
    // The round opens with a write of 0 to the access word, and its reply decides whether the
    // readers run: the echo in Modbus, error 40 in Trivolan. Other replies end the round there,
    // and while AT runs not even that write is sent.
    QTest::addColumn<SimProtocol>("protocol");
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("readers");
    QTest::addColumn<QString>("panel1");
    QTest::addColumn<bool>("panel4Kept");
    QTest::newRow("ascii echo: readers") << SimProtocol::ModbusAscii << "" << true << "" << false;
    QTest::newRow("ascii AT running: nothing") << SimProtocol::ModbusAscii << "at" << false << "x" << true;
    QTest::newRow("ascii exception: nothing") << SimProtocol::ModbusAscii << "86" << false << "" << true;
    QTest::newRow("ascii echo, no reader applies")
        << SimProtocol::ModbusAscii << "noreaders" << false << "OK" << false;
    QTest::newRow("ascii no reply is not OK") << SimProtocol::ModbusAscii << "silent" << false << "" << false;
    QTest::newRow("trivolan 40: readers") << SimProtocol::Trivolan << "" << true << "" << false;
    QTest::newRow("trivolan accepted: nothing") << SimProtocol::Trivolan << "$" << false << "" << false;
    QTest::newRow("trivolan 63: nothing") << SimProtocol::Trivolan << "63" << false << "" << true;
}

// Runs one round of Timer5 and checks its requests, the values it brought and both panels.
void TestJobs::periodicReads()
{
    QFETCH(SimProtocol, protocol);
    QFETCH(QString, setup);
    QFETCH(bool, readers);
    QFETCH(QString, panel1);
    QFETCH(bool, panel4Kept);
    ModelOptions o = options(1);
    o.outType = 2; // DC current output
    startRig(protocol, o);
    auto &sim = *m_rig.sim;
    sim.setSpecialValue(vq7rsim::Special::SV2, 55);
    sim.setSpecialValue(vq7rsim::Special::ContactInput, 1); // SV3 and SV4 are not read
    sim.setSpecialValue(vq7rsim::Special::AbnormalOut, 1);
    SetData(Param::Input_type) = 30; // a DC input: the abnormal-output status is read too
    if (setup == "at")
        Mon_status = int16_t(StatusBits::ATRunning);
    if (setup == "86")
        sim.withController([](vq7rsim::Controller &c) { c.mutableConfig().modbusZeroWriteException = 2; });
    if (setup == "$")
        sim.withController([](vq7rsim::Controller &c) { c.mutableConfig().trivolanZeroWriteError.clear(); });
    if (setup == "63")
        sim.withController([](vq7rsim::Controller &c) { c.mutableConfig().trivolanZeroWriteError = "63"; });
    if (setup == "noreaders" || setup == "silent") {
        Mon_option1 = 0;
        SetData(Param::Input_type) = 0;
    }
    if (setup == "silent") {
        Fault f;
        f.reg = 0;
        // One unanswered exchange is enough. The expected list holds a single write in this row
        // too, so a second try would show up as an extra request.
        f.times = 1;
        f.scope = Fault::StandardOnly;
        sim.addFault(f);
    }
    // Marker texts in both panels make a panel left alone differ from one that was cleared. With
    // AT running both must survive.
    m_rig.win->setPanelText(1, "x");
    m_rig.win->setPanelText(4, "busy");
    m_rig.jobs().Timer5_Timer();

    QStringList expected;
    if (setup != "at")
        expected << W(Param::Access_word, 0);
    // The contact input and SV2 share one bracket, and the abnormal-output status follows with a
    // read of its own.
    if (readers) {
        expected += bracket(twice("a FC92") + twice("a FC32"));
        expected += nativeRead("FC94");
    }
    QCOMPARE(m_rig.requests(), expected);
    QCOMPARE(m_rig.win->panelText(1), panel1);
    QCOMPARE(m_rig.win->panelText(4), panel4Kept ? QString("busy") : QString());
    if (readers) {
        QCOMPARE(SetData(Param::SV2), int16_t(55));
        QCOMPARE(SetData(Param::Contact_input), int16_t(1));
        QCOMPARE(SetData(Param::Abnormal_out), int16_t(1));
    }
}

void TestJobs::periodicReadsLeaveThePollItsShare_data()
{
    QTest::addColumn<SimProtocol>("protocol");
    QTest::newRow("ascii") << SimProtocol::ModbusAscii;
    QTest::newRow("trivolan") << SimProtocol::Trivolan;
}

// On a line where one round of periodic reads takes longer than the timer's interval,
// the next round still waits its interval after the last one has ended: the poll runs in
// between and reads PV, and each round is the same sequence of requests.
void TestJobs::periodicReadsLeaveThePollItsShare()
{
    QFETCH(SimProtocol, protocol);
    startRig(protocol, options(1));
    Fault slow;
    slow.kind = Fault::Late;
    slow.scope = Fault::NativeOnly;
    // Eight sendings at 100 ms each come to 800 ms, which is already more than the 500 ms interval
    // set below, so a timer left running through the round would be due again before the round had
    // ended.
    slow.delayMs = 100; // within the native time-out: every read answered, slowly
    m_rig.sim->addFault(slow);
    MainDisp &w = *m_rig.win;
    // A round: eight slow read sendings and the relock's two unanswered tries.
    w.Timer5->setInterval(500);
    ReqCode = TimerReq::Poll;
    // The watchdog runs along with the poll and the periodic reads, so the test also shows that
    // slow but good answers do not take the program offline.
    for (QTimer *t : {w.Timer1, w.Timer5, w.Timer6})
        t->start();
    const QString start = W(Param::Access_word, 0);
    // Three starts leave two gaps between rounds to examine.
    QTRY_VERIFY_WITH_TIMEOUT(m_rig.requests().count(start) >= 3, 60000);
    for (QTimer *t : {w.Timer1, w.Timer5, w.Timer6})
        t->stop();
    QVERIFY(Onlineflg);

    // With the contact input at its default, SV3 and SV4 are read as well, which adds FC34 and
    // FC36 to the reads of the previous test.
    const QStringList round = QStringList{start} + bracket(twice("a FC92") + twice("a FC32") + twice("a FC34") +
                                                           twice("a FC36"));
    const QStringList seen = m_rig.requests();
    int rounds = 0;
    for (int from = seen.indexOf(start); from >= 0; from = seen.indexOf(start, from + 1)) {
        // The requests since the end of the round before, when there was one.
        if (rounds > 0) {
            // Searches backwards from this round's start for the relock that ended the round
            // before. With that relock at position 10 and the start at 15, the slice holds
            // positions 11 to 14, and a read of PV must be among them.
            const int lastEnd = seen.lastIndexOf(kRelock, from);
            QVERIFY(lastEnd >= 0);
            const QStringList between = seen.mid(lastEnd + 1, from - lastEnd - 1);
            QVERIFY2(between.contains(R(Param::Mon_PV)), qPrintable(between.join(", ")));
        }
        // The timers are stopped on the third start, so the last round may be cut short. It is
        // compared only when all its requests are in the record.
        if (from + round.size() <= seen.size())
            QCOMPARE(seen.mid(from, round.size()), round);
        ++rounds;
    }
    QVERIFY(rounds >= 3);
}

// ---------------------------------------------------------------- watchdog

void TestJobs::watchdogCount_data()
{
    // The count adds up over clean ticks and is not reset by them. In the last row the errors fall
    // on ticks 1, 4, 6, 10 and 11, so the fifth one, on tick 11, takes the program offline.
    QTest::addColumn<QString>("ticks"); // E: error pending, '.': none
    QTest::addColumn<int>("firesAt");   // 0: never
    QTest::newRow("four errors") << "EEEE" << 0;
    QTest::newRow("five errors in a row") << "EEEEE" << 5;
    QTest::newRow("five errors spread out") << "E..E.E...EE" << 11;
}

// Feeds the watchdog its error flag tick by tick, without any traffic, and then checks all that
// going offline must undo: timers, port, error count, notice, button face and labels.
void TestJobs::watchdogCount()
{
    QFETCH(QString, ticks);
    QFETCH(int, firesAt);
    startRig(SimProtocol::ModbusRtu, options(0));
    MainDisp &w = *m_rig.win;
    // Started here so that the checks for stopped or still running timers below mean something.
    for (QTimer *t : {w.Timer1, w.Timer5, w.Timer6})
        t->start();
    const QString onlineFace = QStringLiteral("QPushButton { background-color: #800000; color: white; }");
    w.Cmd_ONOFF->setStyleSheet(onlineFace);
    int fired = 0;
    for (int n = 0; n < ticks.size(); ++n) {
        ComErrflg = ticks[n] == 'E';
        w.Text_readmsg2->setVisible(ComErrflg);
        m_rig.jobs().Timer6_Timer();
        // Keeps the first tick that found the program offline, counted from 1 to match firesAt; 0
        // remains when it never fired.
        if (!fired && !Onlineflg)
            fired = n + 1;
    }
    QCOMPARE(fired, firesAt);
    if (!firesAt) {
        QVERIFY(m_rig.messages.shown.isEmpty());
        QVERIFY(w.Timer1->isActive());
        QCOMPARE(w.Cmd_ONOFF->styleSheet(), onlineFace);
        return;
    }
    QCOMPARE(shownTexts(m_rig.messages), QStringList{LoadResStrings({274, 275, 276, 277, 278})});
    QVERIFY(!PortOpenflg && !ComErrflg);
    QCOMPARE(ComErrcnt, int16_t(0));
    for (QTimer *t : {w.Timer1, w.Timer5, w.Timer6})
        QVERIFY(!t->isActive());
    QCOMPARE(w.Cmd_ONOFF->text(), LoadResString(74));
    QCOMPARE(w.Cmd_ONOFF->styleSheet(), QString()); // the offline face, not the online one
    QCOMPARE(w.Label2->text(), LoadResString(75));
    QCOMPARE(w.Label4->text(), LoadResString(161));
    QVERIFY(w.Text_readmsg2->isHidden());
    QString stored;
    QVERIFY(RegRead("Protocol", stored));
    QCOMPARE(stored, QString("1"));

    // A special access left with the native index: restored, stored and reported.
    m_rig.messages.shown.clear();
    // SaveProtocol holds the operator's choice while Protocol has the native index, the state of a
    // bracket that never closed. No error is pending, so this tick shows that the restoring does
    // not depend on the watchdog's count.
    SaveProtocol = 1;
    Protocol = ProtocolNo::Native;
    m_rig.jobs().Timer6_Timer();
    QCOMPARE(Protocol, int16_t(1));
    QCOMPARE(shownTexts(m_rig.messages), QStringList{LoadResString(715)});
}

// The same way offline as in watchdogCount, but driven by the real timers against a silent
// controller and with the trace running, which must be stopped too.
void TestJobs::watchdogOfflineOnSilence()
{
    startRig(SimProtocol::ModbusAscii, options(0));
    MainDisp &w = *m_rig.win;
    w.system_init(); // the chart's settings files with their default series selection
    w.mnuTrace_Click(); // tracing runs
    QVERIFY(w.mnuTrace->isChecked());
    m_rig.sim->addFault(Fault{}); // the controller goes silent
    ReqCode = TimerReq::Poll;
    for (QTimer *t : {w.Timer1, w.Timer6})
        t->start();
    QTRY_VERIFY_WITH_TIMEOUT(!Onlineflg, 60000);
    QVERIFY(!PortOpenflg);
    QVERIFY(!w.mnuTrace->isChecked());
    QVERIFY(!w.Timer1->isActive() && !w.Timer6->isActive());
    // With the trace running the message carries two more lines, 830 and 831, than the one in
    // watchdogCount. It must appear exactly once.
    QCOMPARE(shownTexts(m_rig.messages).count(LoadResStrings({274, 275, 276, 277, 278, 830, 831})), 1);
    // At least five polls of three tries each before the watchdog's fifth error tick.
    QVERIFY(m_rig.requests().size() >= 15);
}

// ---------------------------------------------------------------- one job at a time

void TestJobs::nothingStartsInsideAJob_data()
{
    // The afterwards column holds what goes out by itself once the upload is over. A request tick
    // is dropped and polling resumes. The periodic read and the step button are put off and then
    // run. The menu and the dialog leave their request code, 3 or 2, which the end of the upload
    // must not overwrite with polling.
    QTest::addColumn<QString>("arrival");
    QTest::addColumn<QStringList>("afterwards"); // requests once the upload has returned
    QTest::addColumn<int>("codeAfter");
    QTest::newRow("request tick") << "tick" << QStringList{} << 1;
    QTest::newRow("periodic read") << "timer5" << QStringList{"W 0000 0000"} << 1;
    QTest::newRow("step button") << "manual" << QStringList{"R 0039"} << 2;
    QTest::newRow("download menu") << "menu" << QStringList{} << 3;
    QTest::newRow("write from a dialog") << "dialog" << QStringList{} << 2;
}

// A job handles events while it waits for a reply, so timers and clicks can arrive in the middle
// of it. Each row lets one arrive during an upload and checks that the upload's requests go out
// unbroken.
void TestJobs::nothingStartsInsideAJob()
{
    QFETCH(QString, arrival);
    QFETCH(QStringList, afterwards);
    QFETCH(int, codeAfter);
    startRig(SimProtocol::ModbusAscii, options(0));
    MainDisp &w = *m_rig.win;
    RequestJobs &jobs = m_rig.jobs();
    w.Timer5->start();
    bool arrived = false;
    // Posted now, delivered by the first event processing: inside the upload's wait.
    QTimer::singleShot(0, &w, [&] {
        // True only if the lambda ran while the job was busy and still waiting. Without this check
        // the test could pass with the arrival coming before or after the upload.
        arrived = jobs.isBusy() && !jobs.WaitDoneflg;
        if (arrival == "tick")
            jobs.Timer1_Timer();
        else if (arrival == "timer5")
            jobs.Timer5_Timer();
        else if (arrival == "manual")
            w.Manuval(1)->click();
        else if (arrival == "menu")
            ReqCode = TimerReq::Download;
        else if (arrival == "dialog") {
            SetItem = Param::AL1_value;
            OldData(SetItem) = SetData(SetItem);
            SetData(SetItem) = 77;
            jobs.WriteRequest();
            // WriteRequest() starts Timer1, which would send the write on its own. Stopped, it
            // leaves that tick to the test.
            w.Timer1->stop();
        }
    });
    ReqCode = TimerReq::Upload;
    // Returns only when the upload has finished, so the arrival has been handled by then and the
    // record can be compared at once.
    jobs.Timer1_Timer();
    QVERIFY(arrived);
    const QStringList upload = uploadRequests(false);
    QCOMPARE(m_rig.requests(), upload);

    // What waited runs once the upload has returned.
    if (!afterwards.isEmpty())
        QTRY_COMPARE(m_rig.requests().mid(upload.size()), afterwards);
    // For the step button this is 2: its read has gone out and the write waits for a tick.
    QCOMPARE(int(ReqCode), codeAfter);
    if (arrival == "manual") {
        // The item is named again after the upload has stepped SetItem through its own items. The
        // 1 is a step of 0.1 % in tenths.
        QCOMPARE(SetItem, int16_t(Param::Manual_MV));
        QCOMPARE(SetData(Param::Manual_MV), int16_t(1));
    }
    if (arrival == "dialog") {
        // The upload read the controller's alarm value and stepped SetItem meanwhile;
        // the operator's write still goes out for the item and value asked for.
        jobs.Timer1_Timer();
        QCOMPARE(m_rig.requests().mid(upload.size()), (QStringList{W(19, 77), R(19)}));
        QCOMPARE(m_rig.sim->registerValue(0x000B), int16_t(77));
        QCOMPARE(SetData(Param::AL1_value), int16_t(77));
    }
    w.Timer5->stop();
}

QTEST_MAIN(TestJobs)
#include "tst_jobs.moc"
