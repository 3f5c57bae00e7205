#include "RequestJobs.h"

#include "SessionHost.h"
#include "SessionTimers.h"

#include "DataModel.h"
#include "MessageService.h"
#include "MonotonicClock.h"
#include "STDComm.h"
#include "Sendcomm.h"
#include "SettingsStore.h"
#include "StringTable.h"

#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <exception>

namespace {

constexpr QChar kAck(6);
constexpr QChar kNak(21);
constexpr QChar kEsc(27);

// Register 0000 at or above this value takes the AT bias as an ordinary register write.
constexpr int16_t kDirectAtBias = 266;

uint8_t optionB()
{
    return static_cast<uint8_t>(Mon_option1 & 0xFF);
}
uint8_t optionC()
{
    return static_cast<uint8_t>(Mon_option2 & 0xFF);
}
uint16_t statusWord()
{
    return static_cast<uint16_t>(Mon_status);
}
bool isTrivolan()
{
    return Protocol == ProtocolNo::Trivolan;
}

// The least time a monitor reading stays current: twice the time one turn of the poll takes
// on the line (seven reads, every word at least once), and never less than 3 s, so that one
// missed poll or the periodic special reads between two polls do not empty a value. A read
// of one register crosses the line in at most 34 characters in any framing (Modbus ASCII:
// 17 out, 15 back), so at 9600 baud a turn takes about 0.3 s: at the speeds offered the
// 3 s hold. On a slow line a reading stays young for twice the time the poll's own reads
// took to come round to its word again (Read_monitor).
qint64 monitorYoungForMs()
{
    bool ok = false;
    int baud = Speed.toInt(&ok);
    if (!ok || baud <= 0)
        baud = 9600;
    const int bitsPerCharacter = 1 + (Databit == QLatin1String("7") ? 7 : 8) +
                                 (Parity == QLatin1String("EVEN") || Parity == QLatin1String("ODD") ? 1 : 0) +
                                 (Stopbit == QLatin1String("2") ? 2 : 1);
    const qint64 turnMs = 7 * 34 * bitsPerCharacter * 1000 / baud + 1;
    return std::max<qint64>(3000, 2 * turnMs);
}

// Characters of a reply counted from 1, as the replies are judged.
QString at(const QString &reply, int position, int count)
{
    return reply.mid(position - 1, count);
}

// A step of the download chain: the item and, for the items without a register code,
// the element of SpecialAdr that names it.
struct ChainStep
{
    int16_t index;
    int special;
};

const ChainStep kDownloadChain[] = {
    {49, 0}, {25, 0},  {26, 0},  {36, 0},  {37, 0},  {11, 9},  {13, 0},  {14, 0}, {15, 0}, {16, 0}, {17, 0},
    {18, 0}, {19, 0},  {20, 0},  {21, 0},  {22, 0},  {23, 0},  {24, 0},  {27, 0}, {28, 0}, {29, 0}, {30, 0},
    {31, 0}, {32, 0},  {33, 0},  {34, 0},  {35, 0},  {38, 0},  {39, 0},  {40, 0}, {41, 0}, {42, 0}, {43, 0},
    {44, 0}, {45, 0},  {47, 0},  {48, 0},  {50, 0},  {51, 0},  {52, 0},  {53, 0}, {54, 0}, {55, 0}, {56, 0},
    {57, 0}, {61, 14}, {58, 10}, {59, 11}, {60, 12}, {62, 15}, {63, 16}, {12, 0},
};
static_assert(sizeof(kDownloadChain) / sizeof(kDownloadChain[0]) == 52, "the download walks 52 steps");

QString chainAddress(const ChainStep &step)
{
    return step.special ? SpecialAdr(step.special) : RegAdr(step.index);
}

template <typename F> void guarded(F &&f)
{
    // A failing call inside a job (a bad subscript, the communication object) must not
    // stop the request timer: the tick carries on as if the call had returned.
    try {
        f();
    } catch (const std::exception &e) {
        qWarning("VQ Monitor: a step of a job failed and was skipped: %s", e.what());
    }
}

} // namespace

class RequestJobs::BusyScope
{
public:
    explicit BusyScope(RequestJobs &jobs) : m_jobs(jobs)
    {
        if (m_jobs.m_busy++ == 0)
            m_jobs.m_accessEnded = false;
    }
    ~BusyScope()
    {
        if (--m_jobs.m_busy == 0)
            m_jobs.jobFinished();
    }
    BusyScope(const BusyScope &) = delete;
    BusyScope &operator=(const BusyScope &) = delete;

private:
    RequestJobs &m_jobs;
};

// The set values one upload or download moves, and which of them the controller was seen
// to report (upload) or take (download). A transfer that ran to its end with every value it
// tried moved leaves the window's set complete, as it always did. One that did not leaves
// every value it tried and did not move, and every value it never came to, unknown: the
// window shows it empty instead of as the controller's. Values it passed over because they
// do not apply to this controller keep what they were.
class RequestJobs::TransferTally
{
public:
    TransferTally(RequestJobs &jobs, bool download) : m_jobs(jobs), m_download(download)
    {
        m_jobs.m_tally = this;
    }
    ~TransferTally()
    {
        m_jobs.m_tally = nullptr;
        const bool whole = m_ranToEnd && m_everyTryMoved;
        for (int i = Param::FirstUser; i <= Param::LastUser; ++i) {
            if (whole || m_moved(i))
                SetKnown.markKnown(i);
            else if (carried(i) && (m_missed(i) || !m_passed(i)))
                SetKnown.markUnknown(i);
        }
    }
    TransferTally(const TransferTally &) = delete;
    TransferTally &operator=(const TransferTally &) = delete;

    void moved(int index)
    {
        if (m_moved.contains(index))
            m_moved(index) = true;
    }
    void missed(int index)
    {
        m_everyTryMoved = false;
        if (m_missed.contains(index))
            m_missed(index) = true;
    }
    // The transfer has dealt with the value, whether it moved it or not.
    void passed(int index) { m_passed(index) = true; }
    void ranToEnd() { m_ranToEnd = true; }

private:
    // The manual output is never moved; the control mode only by the download.
    bool carried(int index) const
    {
        return index != Param::Manual_MV && (m_download || index != Param::Auto_Manual);
    }

    RequestJobs &m_jobs;
    const bool m_download;
    bool m_ranToEnd = false;
    bool m_everyTryMoved = true;
    IndexedArray<bool, Param::FirstUser, Param::LastUser> m_moved;
    IndexedArray<bool, Param::FirstUser, Param::LastUser> m_missed;
    IndexedArray<bool, Param::FirstUser, Param::LastUser> m_passed;
};

RequestJobs::RequestJobs(SessionHost &host, SessionTimers &timers, QObject *parent)
    : QObject(parent), m_host(host), m_timers(timers)
{
    connect(m_timers.Timer1, &QTimer::timeout, this, &RequestJobs::Timer1_Timer);
    connect(m_timers.Timer3, &QTimer::timeout, this, &RequestJobs::Timer3_Timer);
    connect(m_timers.Timer4, &QTimer::timeout, this, &RequestJobs::Timer4_Timer);
    connect(m_timers.Timer5, &QTimer::timeout, this, &RequestJobs::Timer5_Timer);
    connect(m_timers.Timer6, &QTimer::timeout, this, &RequestJobs::Timer6_Timer);
}

// ------------------------------------------------------------------ common

bool RequestJobs::ending() const
{
    return m_host.programEnding();
}

QString RequestJobs::send(const QString &command, const QString &reg, const QString &data, int16_t tries)
{
    m_readCutShort = false;
    // Once the operator has ended the program the communication object is not touched again,
    // but for the relock of a special access still open: the controller is left as found.
    if ((ending() && !m_relockingAtEnd) || !VQ7RCom)
        return QString();
    // A read may be cut short by the operator's stop (Offline); a write, an unlock or a
    // relock runs to its end then: the controller may have taken it. So does the
    // memory-number read inside a set-value write, which decides the alarm reset that
    // follows it. The end of the program cuts every request short but the relock.
    const bool read = command == QLatin1String("03") || command == QLatin1String("a");
    if (read && stopRequested()) {
        m_readCutShort = true;
        return QString();
    }
    VQ7RCom->setStop(read ? &m_stopRequested : (m_relockingAtEnd ? nullptr : &m_endRequested));
    const QString reply = Sendcomm(strAdr, QString(), command, reg, data, tries);
    if (VQ7RCom)
        VQ7RCom->setStop(nullptr);
    // Empty because the stop came first, not because the controller kept silent.
    m_readCutShort = read && reply.isEmpty() && stopRequested();
    return reply;
}

void RequestJobs::setTimeOut(int ms)
{
    if ((!ending() || m_relockingAtEnd) && VQ7RCom)
        VQ7RCom->setTimeOut(ms);
}

int16_t RequestJobs::firstDataWord(const QString &reply) const
{
    if (ending() || !VQ7RCom)
        return 0;
    const QString s = VQ7RCom->GetNData(reply, 1);
    bool ok = false;
    const uint value = s.toUInt(&ok, 16);
    return ok ? static_cast<int16_t>(static_cast<uint16_t>(value)) : int16_t(0);
}

RequestJobs::Verdict RequestJobs::judgeWrite(const QString &reply) const
{
    if (isTrivolan()) {
        const QString mark = at(reply, 4, 1);
        if (mark == QLatin1String("$"))
            return Verdict::Good;
        if (mark == QLatin1String("!"))
            return at(reply, 5, 2) == QLatin1String("63") ? Verdict::KeyRefused : Verdict::ErrorReply;
        return mark.isEmpty() ? Verdict::NoReply : Verdict::Other;
    }
    const QString function = at(reply, 4, 2);
    if (function == QLatin1String("06"))
        return Verdict::Good;
    if (function == QLatin1String("86"))
        return at(reply, 6, 2) == QLatin1String("12") ? Verdict::KeyRefused : Verdict::ErrorReply;
    return function.isEmpty() ? Verdict::NoReply : Verdict::Other;
}

RequestJobs::Verdict RequestJobs::judgeRead(const QString &reply) const
{
    if (isTrivolan()) {
        const QString mark = at(reply, 4, 1);
        if (mark == QLatin1String("$"))
            return Verdict::Good;
        if (mark == QLatin1String("!"))
            return Verdict::ErrorReply;
        return mark.isEmpty() ? Verdict::NoReply : Verdict::Other;
    }
    const QString function = at(reply, 4, 2);
    if (function == QLatin1String("03"))
        return Verdict::Good;
    if (function == QLatin1String("83"))
        return Verdict::ErrorReply;
    return function.isEmpty() ? Verdict::NoReply : Verdict::Other;
}

RequestJobs::Verdict RequestJobs::readItem(int16_t index, bool reportNoReply)
{
    const QString reply = send(QStringLiteral("03"), RegAdr(index), QString(), 3);
    ComErrflg = false;
    const Verdict verdict = judgeRead(reply);
    switch (verdict) {
    case Verdict::Good:
        ReadDataSet(reply, index);
        showOk();
        break;
    case Verdict::NoReply:
        if (reportNoReply)
            noReplyNotice();
        break;
    default:
        showNg();
        break;
    }
    return verdict;
}

void RequestJobs::showOk()
{
    m_host.setPanelText(1, QStringLiteral("OK"));
}
void RequestJobs::showNg()
{
    m_host.setPanelText(1, QStringLiteral("NG"));
}

void RequestJobs::noReplyNotice()
{
    // A read the operator's stop cut short says nothing about the line: no notice, and
    // nothing for the watchdog to count.
    if (m_readCutShort)
        return;
    m_host.showCommErrorNotice(true);
    ComErrflg = true;
}

void RequestJobs::keyOperationNotice()
{
    m_host.setPanelText(4, QString());
    m_timers.Timer3->start();
    m_host.showKeyOperationNotice(true);
    Beep();
}

void RequestJobs::restoreItem()
{
    SetData(SetItem) = OldData(SetItem);
}

void RequestJobs::runWhenIdle(std::function<void()> f)
{
    if (ending())
        return;
    if (isBusy()) {
        m_deferred.append(std::move(f));
        return;
    }
    f();
}

void RequestJobs::jobFinished()
{
    if (m_deferredScheduled || (m_deferred.isEmpty() && !m_timer5Deferred))
        return;
    m_deferredScheduled = true;
    QTimer::singleShot(0, this, &RequestJobs::runDeferred);
}

void RequestJobs::runDeferred()
{
    m_deferredScheduled = false;
    if (ending()) {
        m_deferred.clear();
        m_timer5Deferred = false;
        return;
    }
    if (isBusy())
        return; // the end of that job schedules us again
    m_host.framesMayHaveChanged();
    if (m_timer5Deferred) {
        m_timer5Deferred = false;
        if (m_timers.Timer5->isActive())
            Timer5_Timer();
    } else if (!m_deferred.isEmpty()) {
        const auto f = m_deferred.takeFirst();
        f();
    }
    if (!isBusy())
        jobFinished();
}

// ------------------------------------------------------------------ request timer

void RequestJobs::Timer1_Timer()
{
    // A tick inside a running job's wait or message box leaves it alone; the next tick
    // after the job has returned does the work.
    // Nor does one while the operator's stop waits to be taken.
    if (isBusy() || ending() || stopRequested())
        return;
    // The watchdog looks between two jobs. When its tick came due inside the job that
    // has just ended, the event loop would deliver this tick first (its time is the
    // earlier one) and the next exchange would clear the flag before the watchdog saw
    // it: a register that never answers between good ones was never counted. The tick
    // that is due is taken here, before the next job.
    if (m_timers.Timer6->isActive() && m_timers.Timer6->remainingTime() == 0) {
        m_timers.Timer6->start();
        Timer6_Timer();
        if (isBusy() || ending() || !m_timers.Timer1->isActive())
            return;
    }
    BusyScope busy(*this);
    const int16_t code = ReqCode;
    int16_t next = TimerReq::Poll;
    m_writeQueuedInJob = false;
    switch (code) {
    case TimerReq::Idle:
        return;
    case TimerReq::Poll:
        if (DataChangeflg)
            DataChangeflg = false;
        guarded([this] { Read_monitor(); });
        if (!ending())
            guarded([this] { m_host.refreshAfterPoll(); });
        return; // ReqCode as the status check left it
    case TimerReq::WriteItem:
        if (m_pendingWrite) {
            SetItem = m_pendingWrite->item;
            SetData(SetItem) = m_pendingWrite->value;
            ReReadflg = ReReadflg || m_pendingWrite->reread;
            m_pendingWrite.reset();
        }
        guarded([this] { Write_data(); });
        next = ReReadflg ? TimerReq::Upload : TimerReq::Poll;
        break;
    case TimerReq::Download:
        guarded([this] { Download_data(); });
        break;
    case TimerReq::Upload:
        guarded([this] { ReadPara_setflg(); });
        break;
    case TimerReq::DownloadOld:
        guarded([this] { Download_data2(); });
        if (!ending() && !portGone() && readModelOptions)
            guarded([this] { readModelOptions(); });
        DataChangeflg = false;
        break;
    default:
        break;
    }
    if (ending())
        return;
    // A job may have changed what the frames show in ways the poll does not look at.
    m_host.framesMayHaveChanged();
    // A request made while the job ran (a write from a dialog, a menu upload or download)
    // is kept and runs next instead of being overwritten; a write queued then runs next
    // even when the running job's own code was asked for again meanwhile.
    if (m_writeQueuedInJob && m_pendingWrite)
        ReqCode = TimerReq::WriteItem;
    else if (ReqCode == code)
        ReqCode = next;
    m_writeQueuedInJob = false;
}

void RequestJobs::Read_monitor()
{
    BusyScope busy(*this);
    const uint8_t b = optionB();
    int16_t index = Param::Mon_PV;
    switch (PollStep) {
    case 0:
        index = Param::Mon_PV;
        break;
    case 1:
        index = Param::Mon_status;
        break;
    case 2:
        index = Param::Mon_SV;
        break;
    case 3:
        index = Param::Mon_MV;
        break;
    case 4:
        index = (b & OptionBits::B_HeatCool) ? Param::Mon_MV2 : Param::Mon_PV;
        break;
    case 5:
        index = (b & OptionBits::B_HeaterBurnout) ? Param::Mon_HB1 : Param::Mon_status;
        break;
    case 6:
        index = (b & OptionBits::B_HB3Phase) ? Param::Mon_HB2 : Param::Mon_SV;
        break;
    default:
        index = Param::Mon_PV;
        break;
    }

    m_host.setPanelText(1, QString());
    const qint64 readStart = MonotonicMs();
    const Verdict verdict = readItem(index);
    const qint64 readEnd = MonotonicMs();
    // How long the poll took to come round to this word again. On a slow line that is
    // longer than the least a reading stays young: twice it is.
    m_pollClockMs += std::max<qint64>(0, readEnd - readStart);
    qint64 &lastRead = m_pollClockAtRead.at(size_t(index));
    const qint64 roundMs = lastRead >= 0 ? m_pollClockMs - lastRead : 0;
    lastRead = m_pollClockMs;
    // No reply, a check error, an exception or anything else but a good value all leave
    // the word as it was: the second such poll in a row stops it counting as current. A
    // good value is current from here, where its read has completed, while it is young.
    if (Onlineflg) {
        if (verdict == Verdict::Good)
            MonCurrent.readGood(index, readEnd, std::max(monitorYoungForMs(), 2 * roundMs));
        else
            MonCurrent.readFailed(index);
    }
    if (index == Param::Mon_status)
        statecomchk();
    ++PollStep;
    if (PollStep > 6)
        PollStep = 0;
    m_host.chartAfterMonitorRead();
}

void RequestJobs::ReadDataSet(const QString &reply, int16_t item)
{
    const int16_t value = firstDataWord(reply);
    if (MonData.contains(item)) {
        MonData(item) = value;
        return;
    }
    SetData(item) = value; // 9 and anything outside 10 to 65 throws
    SetKnown.markKnown(item);
    if (m_tally)
        m_tally->moved(item);
}

void RequestJobs::statecomchk()
{
    const uint16_t s = statusWord();
    if (s & StatusBits::ReadAgain)
        ReqCode = TimerReq::Upload;
    if (s & StatusBits::ATRunning) {
        if (!ATflg)
            ATflg = true;
    } else if (ATflg) {
        ATflg = false;
        ReqCode = TimerReq::Upload;
    }
}

// ------------------------------------------------------------------ single write

void RequestJobs::queueWrite()
{
    m_pendingWrite = PendingWrite{SetItem, SetData(SetItem), ReReadflg};
    ReqCode = TimerReq::WriteItem;
    if (isBusy())
        m_writeQueuedInJob = true;
}

void RequestJobs::WriteRequest()
{
    queueWrite();
    m_timers.Timer1->start();
}

void RequestJobs::Write_data()
{
    BusyScope busy(*this);
    const int16_t item = SetItem;
    if ((item == Param::AT_AR || item == Param::Out_OFF) && SetData(item) == OldData(item))
        return;

    const bool svFirst =
        item == Param::SV || item == Param::AT_bias || (item >= Param::SV2 && item <= Param::OUTOFF_key);
    const bool specialItem = item == Param::SV || (item >= Param::SV2 && item <= Param::OUTOFF_key);
    QString reply;
    Verdict special = Verdict::Other;
    if (svFirst) {
        const int16_t sv = SetData(Param::SV);
        reply =
            send(QStringLiteral("06"), RegAdr(Param::SV), isTrivolan() ? HexWordSwapped(sv) : HexWord(sv), 3);
        // While the keys are operated the job ends here, with nothing more written or read
        // back: the special write and read-back would open special access, whose unlock
        // the controller refuses as long as they are.
        if (judgeItemWrite(reply, Param::SV) == Verdict::KeyRefused)
            return;
        m_host.setPanelText(4, QString());
    }

    m_host.setPanelText(4, LoadResString(453));
    const QString text = HexWord(SetData(item));
    const QString sent = isTrivolan() ? HexWordSwapped(SetData(item)) : text;
    if (item == Param::Input_type)
        setTimeOut(300);

    bool atbPath = false;
    switch (item) {
    case Param::AT_bias:
        reply = send(QStringLiteral("03"), RegAdr(Param::Access_word), QString(), 3);
        SetData(Param::Access_word) = firstDataWord(reply);
        if (SetData(Param::Access_word) >= kDirectAtBias) {
            reply = send(QStringLiteral("06"), RegAdr(Param::AT_bias), sent, 3);
        } else {
            atbPath = true;
            atb(sent);
        }
        break;
    case Param::SV:
    case Param::SV2:
    case Param::SV3:
    case Param::SV4:
    case Param::Contact_input:
        special = SV_change(text);
        break;
    case Param::Abnormal_out:
        special = DCOSL_change(text);
        break;
    case Param::OUTOFF_key:
        if (SetData(Param::OUTOFF_key) == 0 && SetData(Param::Auto_Manual) == 1) {
            // Kept so that a failed auto/manual write can put the operator's value back.
            OldData(Param::Auto_Manual) = SetData(Param::Auto_Manual);
            SetData(Param::Auto_Manual) = 0;
            AM_write();
        }
        special = DCOSL_change(text);
        break;
    default:
        reply = send(QStringLiteral("06"), RegAdr(item), sent, 3);
        break;
    }
    if (item == Param::Input_type)
        setTimeOut(300);
    if (ending())
        return;

    ComErrflg = false;
    if (specialItem) {
        // The controller's answer to the special write itself decides, not the SV write
        // before it: a value it refused, or one that never reached it, is not kept.
        if (special == Verdict::Good) {
            showOk();
            Setdataflg = true;
            SetKnown.markKnown(item);
        } else {
            showNg();
            restoreItem();
        }
    } else if (!atbPath && judgeItemWrite(reply, item) == Verdict::Good) {
        Setdataflg = true;
        SetKnown.markKnown(item);
    }
    m_host.setPanelText(4, QString());

    if (item >= Param::SV2 && item <= Param::Contact_input) {
        if (special == Verdict::Good)
            Read_SV();
    } else if (item == Param::Abnormal_out || item == Param::OUTOFF_key) {
        if (special == Verdict::Good)
            Read_data();
    } else if (atbPath) {
        readBackAtBias();
    } else {
        readItem(item);
    }
    m_host.setPanelText(1, QString());
}

RequestJobs::Verdict RequestJobs::judgeItemWrite(const QString &reply, int16_t written)
{
    ComErrflg = false;
    const Verdict verdict = judgeWrite(reply);
    switch (verdict) {
    case Verdict::Good:
        showOk();
        break;
    case Verdict::KeyRefused:
        showNg();
        // Trivolan answers an AT/AR write that cannot be done with the same code.
        if (!(isTrivolan() && RegAdr(written) == QLatin1String("00106")))
            keyOperationNotice();
        // The controller kept its value; the read-back, where one follows, tells it.
        restoreItem();
        break;
    case Verdict::ErrorReply:
        showNg();
        break;
    case Verdict::NoReply:
        noReplyNotice();
        restoreItem();
        break;
    case Verdict::Other:
        showNg();
        restoreItem();
        break;
    }
    return verdict;
}

void RequestJobs::readBackAtBias()
{
    // atb leaves its writes unjudged; what the controller holds afterwards tells.
    const int16_t item = SetItem;
    const int16_t wanted = SetData(item);
    const QString reply = send(QStringLiteral("03"), RegAdr(item), QString(), 3);
    ComErrflg = false;
    if (judgeRead(reply) != Verdict::Good) {
        showNg();
        restoreItem();
        return;
    }
    ReadDataSet(reply, item);
    if (SetData(item) == wanted) {
        showOk();
        Setdataflg = true;
    } else {
        showNg();
    }
}

void RequestJobs::Manuval_Click(int Index)
{
    if (isBusy()) {
        m_deferred.append([this, Index] { Manuval_Click(Index); });
        return;
    }
    if (!Onlineflg) {
        m_host.focusFirstTab();
        return;
    }
    static const int steps[6] = {10, 1, -1, -10, 100, -100};
    if (Index < 0 || Index > 5)
        return;
    BusyScope busy(*this);
    const int upper = SetData(Param::Out_high) * 10;
    const int lower = (optionB() & OptionBits::B_HeatCool) ? -1000 : SetData(Param::Out_low) * 10;

    readItem(Param::Manual_MV);
    OldData(Param::Manual_MV) = SetData(Param::Manual_MV);
    int value = SetData(Param::Manual_MV) + steps[Index];
    m_host.focusFirstTab();
    if (value > upper)
        value = upper;
    if (value <= lower)
        value = lower;
    SetData(Param::Manual_MV) = static_cast<int16_t>(value);
    SetItem = Param::Manual_MV;
    queueWrite();
}

// ------------------------------------------------------------------ upload

void RequestJobs::ReadPara_setflg()
{
    upload(true);
}

void RequestJobs::ReadPara_setflg2()
{
    upload(false);
}

bool RequestJobs::portGone() const
{
    return !PortOpenflg || !VQ7RCom || stopRequested();
}

void RequestJobs::abandonTransfer()
{
    m_host.hideTransfer(SessionHost::TransferParts::All);
    m_host.setPanelText(1, QString());
    m_host.setPanelText(4, QString());
    Uploadflg = false;
    Downloadflg = false;
}

RequestJobs::Verdict RequestJobs::writeTransferFlag(int16_t tries)
{
    const QString reply = send(QStringLiteral("06"), RegAdr(Param::Transfer_flag),
                               isTrivolan() ? QStringLiteral("0100") : QStringLiteral("0001"), tries);
    ComErrflg = false;
    const Verdict verdict = judgeWrite(reply);
    switch (verdict) {
    case Verdict::Good:
        showOk();
        break;
    case Verdict::NoReply:
        noReplyNotice();
        break;
    default:
        showNg();
        break;
    }
    return verdict;
}

void RequestJobs::upload(bool display)
{
    BusyScope busy(*this);
    TransferTally tally(*this, false);
    if (writeTransferFlag(display ? 3 : 2) == Verdict::KeyRefused) {
        if (Uploadflg) {
            MsgNotice({291});
            Uploadflg = false;
        }
        m_host.setPanelText(4, QString());
        return;
    }
    if (ending())
        return;

    int counter = 0;
    // What ran during the wait may have taken the port away (watchdog, Offline button);
    // the upload then stops and sets nothing it did not read.
    auto stopped = [&] {
        if (ending())
            return true;
        if (!display || !portGone())
            return false;
        abandonTransfer();
        return true;
    };
    if (display) {
        m_host.showTransfer(502);
        Wait_timer();
        if (stopped())
            return;
        m_host.showTransferProgress(counter);
    }

    for (int16_t i = Param::FirstUser; i <= Param::LastUser; ++i) {
        if (stopped())
            return;
        if (i == Param::Auto_Manual || i == Param::Manual_MV) {
            tally.passed(i);
            if (display)
                m_host.setTransferProgress(++counter);
            continue;
        }
        QString reply;
        if (i >= Param::SV2 && i <= Param::Contact_input) {
            if (SetData(Param::AT_AR) == 0) {
                SetItem = i;
                Read_SV();
            }
        } else if (i == Param::Abnormal_out || i == Param::OUTOFF_key) {
            if (SetData(Param::AT_AR) == 0) {
                SetItem = i;
                Read_data();
            }
        } else {
            reply = send(QStringLiteral("03"), RegAdr(i), QString(), 3);
        }
        ComErrflg = false;
        const Verdict verdict = judgeRead(reply);
        switch (verdict) {
        case Verdict::Good:
            ReadDataSet(reply, i);
            showOk();
            break;
        case Verdict::NoReply:
            if (i < Param::SV2)
                noReplyNotice();
            break;
        default:
            showNg();
            break;
        }
        // The special reads report a value they miss themselves.
        if (verdict != Verdict::Good && i < Param::SV2)
            tally.missed(i);
        tally.passed(i);
        m_host.setPanelText(1, QString());
        if (display)
            m_host.setTransferProgress(++counter);
    }
    if (stopped())
        return;
    tally.ranToEnd();

    if (display)
        m_host.hideTransfer(SessionHost::TransferParts::FramesAndBars);
    m_host.setPanelText(1, QString());
    m_host.setPanelText(4, QString());
    ReReadflg = false;
    if (display) {
        if (Uploadflg)
            Uploadflg = false;
        if (!Setdataflg)
            Setdataflg = true;
    }
}

// ------------------------------------------------------------------ download

void RequestJobs::Download_data()
{
    download(false);
}

void RequestJobs::Download_data2()
{
    download(true);
}

bool RequestJobs::downloadItemApplies(int16_t index) const
{
    const uint8_t b = optionB();
    const uint8_t c = optionC();
    const uint16_t s = statusWord();
    const bool atRunning = s & StatusBits::ATRunning;
    const bool alarm2 = b & OptionBits::B_Alarm2;
    const bool svSelect = (b & OptionBits::B_SVSelect) && !(b & OptionBits::B_SerialComm);
    switch (index) {
    case Param::AT_AR:
        return (SetData(Param::AT_AR) == 1 && !atRunning) || (SetData(Param::AT_AR) == 0 && atRunning);
    case Param::AL1_value:
    case Param::AL1_hys:
    case Param::AL1_delay:
    case Param::AL1_energize:
        return SetData(Param::AL1_type) != 0;
    case Param::AL2_type:
        return alarm2;
    case Param::AL2_value:
    case Param::AL2_hys:
    case Param::AL2_delay:
    case Param::AL2_energize:
        return alarm2 && SetData(Param::AL2_type) != 0;
    case Param::P_band_cool:
    case Param::Cycle_cool:
    case Param::Overlap_band:
    case Param::Cool_mode:
    case Param::Cool_high:
    case Param::Cool_low:
    case Param::Cool_hys:
        return b & OptionBits::B_HeatCool;
    case Param::HB1_value:
        return b & OptionBits::B_HeaterBurnout;
    case Param::HB2_value:
        return (b & OptionBits::B_HeaterBurnout) && (b & OptionBits::B_HB3Phase);
    case Param::DP:
        return SetData(Param::Input_type) >= 30;
    case Param::AT_bias:
        return SetData(Param::Input_type) <= 29 && SetData(Param::P_band) != 0 &&
               SetData(Param::I_time) != 0 && SetData(Param::D_time) != 0;
    case Param::Out_OFF:
        return !(s & StatusBits::AutoManualKey);
    case Param::Auto_Manual:
        return s & StatusBits::AutoManualKey;
    case Param::SV2:
    case Param::Contact_input:
        return svSelect;
    case Param::SV3:
    case Param::SV4:
        return svSelect && SetData(Param::Contact_input) == 0;
    case Param::Abnormal_out:
        return SetData(Param::Input_type) >= 30 && (c & OptionBits::C_Current);
    default:
        return true;
    }
}

int16_t RequestJobs::Download_itemchk(const QString &address) const
{
    for (const ChainStep &step : kDownloadChain) {
        if (chainAddress(step) == address)
            return downloadItemApplies(step.index) ? 1 : 0;
    }
    return 0;
}

void RequestJobs::download(bool fromOldData)
{
    BusyScope busy(*this);
    TransferTally tally(*this, true);
    if (!fromOldData && (statusWord() & StatusBits::ATRunning)) {
        MsgNotice({503, 504});
        Beep();
        return;
    }

    if (writeTransferFlag(3) == Verdict::KeyRefused) {
        m_host.setPanelText(4, QString());
        m_timers.Timer3->start();
        m_host.showKeyOperationNotice(true);
        return;
    }
    if (ending())
        return;

    // As the upload: a port closed while the job waited ends the download there.
    auto stopped = [&] {
        if (ending())
            return true;
        if (!portGone())
            return false;
        abandonTransfer();
        return true;
    };
    m_host.showTransfer(501);
    Wait_timer();
    if (stopped())
        return;
    m_host.showTransferProgress(0);

    int counter = 0;
    for (const ChainStep &step : kDownloadChain) {
        if (stopped())
            return;
        ++counter;
        const int16_t i = step.index;
        tally.passed(i);
        if (!downloadItemApplies(i)) {
            m_host.setPanelText(1, QString());
            continue;
        }
        const QString address = chainAddress(step);
        const int16_t value = fromOldData ? OldData(i) : SetData(i);
        const bool special = step.special != 0;
        const QString text = (isTrivolan() && !special) ? HexWordSwapped(value) : HexWord(value);
        if (VQ7RCom && !ending()) {
            VQ7RCom->RecvBufClear();
            VQ7RCom->SendBufClear();
        }
        if (i == Param::Input_type)
            setTimeOut(300);

        QString reply;
        bool viaSpecialAccess = special;
        // How the controller took a value written through special access.
        Verdict specialVerdict = Verdict::Other;
        if (i == Param::SV || (i >= Param::SV2 && i <= Param::Contact_input)) {
            SetItem = i;
            specialVerdict = SV_change(text);
        } else if (i == Param::Abnormal_out || i == Param::OUTOFF_key) {
            SetItem = i;
            specialVerdict = DCOSL_change(text);
        } else if (i == Param::AT_bias) {
            const QString access = send(QStringLiteral("03"), RegAdr(Param::Access_word), QString(), 3);
            SetData(Param::Access_word) = firstDataWord(access);
            if (SetData(Param::Access_word) >= kDirectAtBias) {
                reply = send(QStringLiteral("06"), address, text, 3);
            } else {
                SetItem = Param::AT_bias;
                viaSpecialAccess = true;
                specialVerdict = atb(text);
            }
        } else {
            reply = send(QStringLiteral("06"), address, text, 3);
        }

        if (i == Param::Input_type)
            setTimeOut(300);
        m_host.setTransferProgress(counter);
        ComErrflg = false;
        const Verdict verdict = judgeWrite(reply);
        if ((viaSpecialAccess ? specialVerdict : verdict) == Verdict::Good)
            tally.moved(i);
        else
            tally.missed(i);
        switch (verdict) {
        case Verdict::Good:
            showOk();
            break;
        case Verdict::KeyRefused:
        case Verdict::ErrorReply:
            showNg();
            if (!fromOldData)
                m_host.setPanelText(4, QString());
            // Trivolan refuses an AT/AR command it cannot carry out with the same code.
            if (verdict == Verdict::KeyRefused && !(isTrivolan() && i == Param::AT_AR)) {
                MsgNotice({292});
                m_host.hideTransfer(SessionHost::TransferParts::FramesAndTexts);
                m_host.setPanelText(4, QString());
                return;
            }
            break;
        case Verdict::NoReply:
            if (!viaSpecialAccess)
                noReplyNotice();
            break;
        case Verdict::Other:
            showNg();
            break;
        }
        m_host.setPanelText(1, QString());
    }
    if (stopped())
        return;
    tally.ranToEnd();

    m_host.hideTransfer(SessionHost::TransferParts::FramesAndBars);
    m_host.setPanelText(1, QString());
    m_host.setPanelText(4, QString());
    if (!Setdataflg)
        Setdataflg = true;
    if (Downloadflg)
        Downloadflg = false;
}

// ------------------------------------------------------------------ special access

bool RequestJobs::Unlock_write(const QString &word)
{
    for (int attempt = 1;; ++attempt) {
        if (ending())
            return false;
        const QString reply = send(QStringLiteral("06"), RegAdr(Param::Access_word), word, 2);
        ComErrflg = false;
        // Also when the program ends meanwhile: an unlock that may have been taken is
        // relocked before the port closes.
        const Verdict verdict = judgeWrite(reply);
        if (verdict == Verdict::Good || verdict == Verdict::NoReply)
            return true;
        // A controller that never takes the word would otherwise hold the program here.
        if (attempt >= kMaxAccessAttempts)
            return false;
        if (verdict == Verdict::KeyRefused) {
            MsgBox(MessageText({455, 456}), MessageRequest::Icon::Warning, MessageRequest::Buttons::Ok,
                   LoadResString(1));
            if (ending())
                return false;
        }
    }
}

bool RequestJobs::Lock_write()
{
    BusyScope busy(*this);
    Protocol = ProtocolNo::Native;
    setTimeOut(300);
    QString reply = send(QStringLiteral("06"), QStringLiteral("0000"), QStringLiteral("0000"), 2);
    // An accepted relock is not answered; any answer means the keys are being operated.
    for (int attempt = 1; !reply.isEmpty(); ++attempt) {
        if (ending() || attempt >= kMaxAccessAttempts)
            return false;
        Beep();
        MsgBox(MessageText({455, 456}), MessageRequest::Icon::Warning, MessageRequest::Buttons::Ok,
               LoadResString(1));
        if (ending())
            return false;
        reply = send(QStringLiteral("06"), QStringLiteral("0000"), QStringLiteral("0000"), 2);
        setTimeOut(300);
    }
    return !ending();
}

bool RequestJobs::openBracket()
{
    // After a failed relock the operator has been told; nothing more is unlocked. Nor
    // is anything once the operator has asked the job to stop.
    if (m_accessEnded || stopRequested()) {
        if (m_tally)
            m_tally->missed(SetItem);
        return false;
    }
    m_bracketOpen = true;
    SaveProtocol = Protocol;
    QString word = UnlockWordText(UnlockWord);
    if (word.isEmpty())
        word = QStringLiteral("5A5A");
    if (Protocol == ProtocolNo::Trivolan)
        word = word.mid(2, 2) + word.left(2);
    setTimeOut(300);
    if (!Unlock_write(word)) {
        if (m_tally)
            m_tally->missed(SetItem);
        Protocol = SaveProtocol;
        m_bracketOpen = false;
        if (!ending())
            MsgNotice({715});
        return false;
    }
    Protocol = ProtocolNo::Native;
    setTimeOut(400);
    return true;
}

void RequestJobs::closeBracket()
{
    // The relock goes out also when the program is ending, once, with its two tries.
    m_relockingAtEnd = true;
    const bool relocked = Lock_write();
    m_relockingAtEnd = false;
    setTimeOut(300);
    Protocol = SaveProtocol;
    m_bracketOpen = false;
    if (!relocked && !ending()) {
        m_accessEnded = true;
        MsgNotice({715});
    }
}

void RequestJobs::ComCheck(const QString &reply)
{
    ComErrflg = false;
    const QChar first = reply.isEmpty() ? QChar() : reply.at(0);
    if (first == kAck)
        showOk();
    else if (first == kNak || first == kEsc)
        showNg();
}

RequestJobs::Verdict RequestJobs::nativePair(int qAdr, int rAdr, const QString &value, int16_t tries)
{
    auto verdictOf = [](const QString &reply) {
        const QChar first = reply.isEmpty() ? QChar() : reply.at(0);
        if (first == kAck)
            return Verdict::Good;
        return (first == kNak || first == kEsc) ? Verdict::ErrorReply : Verdict::NoReply;
    };
    send(QStringLiteral("q"), SpecialAdr(qAdr), value, tries);
    const QString q = send(QStringLiteral("q"), SpecialAdr(qAdr), value, tries);
    ComCheck(q);
    send(QStringLiteral("r"), SpecialAdr(rAdr), value, tries);
    const QString r = send(QStringLiteral("r"), SpecialAdr(rAdr), value, tries);
    ComCheck(r);
    const Verdict first = verdictOf(q), second = verdictOf(r);
    if (first == Verdict::ErrorReply || second == Verdict::ErrorReply)
        return Verdict::ErrorReply;
    if (first == Verdict::NoReply || second == Verdict::NoReply)
        return Verdict::NoReply;
    return Verdict::Good;
}

void RequestJobs::nativeRead(int adr, int16_t index, int16_t tries)
{
    send(QStringLiteral("a"), SpecialAdr(adr), QString(), tries);
    const QString reply = send(QStringLiteral("a"), SpecialAdr(adr), QString(), tries);
    ComErrflg = false;
    const QChar first = reply.isEmpty() ? QChar() : reply.at(0);
    if (first == kAck) {
        ReadDataSet(reply, index);
        showOk();
        return;
    }
    if (m_tally)
        m_tally->missed(index);
    if (first == kNak || first == kEsc)
        showNg();
    else
        noReplyNotice();
}

void RequestJobs::Memono()
{
    const QString reply = send(QStringLiteral("`"), SpecialAdr(17), QString(), 1);
    ComErrflg = false;
    const QChar first = reply.isEmpty() ? QChar() : reply.at(0);
    if (first == kAck) {
        ReadDataSet(reply, Param::Memo_no);
        showOk();
    } else if (first == kNak || first == kEsc) {
        showNg();
    }
}

RequestJobs::Verdict RequestJobs::SV_change(const QString &value)
{
    BusyScope busy(*this);
    if (!openBracket())
        return Verdict::Other;
    Memono();
    const bool svSelect = optionB() & OptionBits::B_SVSelect;
    const bool contactFree = SetData(Param::Contact_input) == 0;
    int ordinal = -1;
    Verdict written = Verdict::Other;
    switch (SetItem) {
    case Param::SV:
        written = nativePair(9, 1, value, 3);
        ordinal = 0;
        break;
    case Param::SV2:
        if (svSelect) {
            written = nativePair(10, 2, value, 3);
            ordinal = 1;
        }
        break;
    case Param::SV3:
        if (svSelect && contactFree) {
            written = nativePair(11, 3, value, 3);
            ordinal = 2;
        }
        break;
    case Param::SV4:
        if (svSelect && contactFree) {
            written = nativePair(12, 4, value, 3);
            ordinal = 3;
        }
        break;
    case Param::Contact_input:
        written = nativePair(14, 6, value, 2);
        break;
    default:
        break;
    }
    // Alarms with standby are reset when the set value in use changes.
    if (ordinal >= 0 && SetData(Param::Memo_no) == ordinal) {
        const QString zero = QStringLiteral("0000");
        if (SetData(Param::AL1_type) > 6) {
            send(QStringLiteral("q"), SpecialAdr(18), zero, 3);
            ComCheck(send(QStringLiteral("q"), SpecialAdr(18), zero, 3));
        }
        if (SetData(Param::AL2_type) > 6) {
            send(QStringLiteral("q"), SpecialAdr(19), zero, 3);
            ComCheck(send(QStringLiteral("q"), SpecialAdr(19), zero, 3));
        }
    }
    closeBracket();
    return written;
}

RequestJobs::Verdict RequestJobs::DCOSL_change(const QString &value)
{
    BusyScope busy(*this);
    if (!openBracket())
        return Verdict::Other;
    Verdict written = Verdict::Other;
    if (SetItem == Param::Abnormal_out)
        written = nativePair(15, 7, value, 2);
    else if (SetItem == Param::OUTOFF_key)
        written = nativePair(16, 8, value, 2);
    closeBracket();
    return written;
}

RequestJobs::Verdict RequestJobs::atb(const QString &value)
{
    BusyScope busy(*this);
    const QString access = send(QStringLiteral("03"), RegAdr(Param::Access_word), QString(), 3);
    SetData(Param::Access_word) = firstDataWord(access);
    const QString reg = RegAdr(SetItem);
    if (SetData(Param::Access_word) >= kDirectAtBias)
        return judgeWrite(send(QStringLiteral("06"), reg, value, 3));
    if (!IsFineInput(SetData(Param::Input_type)) || SetData(Param::AT_bias) <= 50) {
        send(QStringLiteral("06"), reg, value, 3);
        return judgeWrite(send(QStringLiteral("06"), reg, value, 3));
    }
    if (openBracket()) {
        // Native data always goes high byte first.
        const QString native = SaveProtocol == ProtocolNo::Trivolan ? value.mid(2, 2) + value.left(2) : value;
        nativePair(13, 5, native, 3);
        closeBracket();
    }
    return judgeWrite(send(QStringLiteral("06"), reg, value, 3));
}

void RequestJobs::Read_SV()
{
    BusyScope busy(*this);
    const uint8_t b = optionB();
    if ((b & OptionBits::B_SerialComm) || !(b & OptionBits::B_SVSelect))
        return;
    if (!openBracket())
        return;
    const bool contactFree = SetData(Param::Contact_input) == 0;
    switch (SetItem) {
    case Param::SV2:
        nativeRead(10, Param::SV2, 3);
        break;
    case Param::SV3:
        if (contactFree)
            nativeRead(11, Param::SV3, 3);
        break;
    case Param::SV4:
        if (contactFree)
            nativeRead(12, Param::SV4, 3);
        break;
    case Param::Contact_input:
        nativeRead(14, Param::Contact_input, 3);
        break;
    default:
        break;
    }
    closeBracket();
}

void RequestJobs::Read_data()
{
    BusyScope busy(*this);
    if (SetItem == Param::Abnormal_out) {
        if (SetData(Param::Input_type) < 30 || !(optionC() & OptionBits::C_Current))
            return;
        if (!openBracket())
            return;
        nativeRead(15, Param::Abnormal_out, 2);
    } else {
        if (!openBracket())
            return;
        nativeRead(16, Param::OUTOFF_key, 2);
    }
    closeBracket();
}

void RequestJobs::AM_write()
{
    BusyScope busy(*this);
    m_host.setPanelText(4, LoadResString(453));
    const int16_t value = SetData(Param::Auto_Manual);
    QString reply = send(QStringLiteral("06"), RegAdr(Param::Auto_Manual),
                         isTrivolan() ? HexWordSwapped(value) : HexWord(value), 3);
    ComErrflg = false;
    switch (judgeWrite(reply)) {
    case Verdict::Good:
        showOk();
        Setdataflg = true;
        SetKnown.markKnown(Param::Auto_Manual);
        break;
    case Verdict::KeyRefused:
        showNg();
        keyOperationNotice();
        break;
    case Verdict::ErrorReply:
        showNg();
        break;
    case Verdict::NoReply:
        noReplyNotice();
        SetData(Param::Auto_Manual) = OldData(Param::Auto_Manual);
        break;
    case Verdict::Other:
        showNg();
        SetData(Param::Auto_Manual) = OldData(Param::Auto_Manual);
        break;
    }
    m_host.setPanelText(4, QString());

    readItem(Param::Auto_Manual);
    m_host.setPanelText(1, QString());
}

// ------------------------------------------------------------------ periodic special reads

void RequestJobs::Timer5_Timer()
{
    if (ending() || stopRequested())
        return;
    if (isBusy()) {
        // Runs once the job in progress has returned.
        m_timer5Deferred = true;
        return;
    }
    BusyScope busy(*this);
    // The next round comes a whole interval after this one has ended, before the job's
    // end lets anything waiting run. On a slow line a round takes longer than the
    // interval, and a tick that fell due meanwhile would start the next round at once:
    // the poll would get one exchange between rounds.
    struct Rearm
    {
        RequestJobs &jobs;
        ~Rearm() { jobs.rearmTimer5(); }
    } rearm{*this};
    if (statusWord() & StatusBits::ATRunning)
        return;
    const uint8_t b = optionB();
    const bool withSv2 = (b & OptionBits::B_SVSelect) && !(b & OptionBits::B_SerialComm);

    const QString reply = send(QStringLiteral("06"), RegAdr(Param::Access_word), QStringLiteral("0000"), 1);
    ComErrflg = false;
    bool readers = false;
    bool clearActivity = true;
    if (isTrivolan()) {
        m_host.setPanelText(1, QString());
        // An accepted write reads nothing; code 40 asks for the readers, 63 means keys operated.
        if (at(reply, 4, 1) != QLatin1String("$")) {
            readers = at(reply, 5, 2) == QLatin1String("40");
            clearActivity = at(reply, 5, 2) != QLatin1String("63");
        }
    } else {
        const QString function = at(reply, 4, 2);
        if (function == QLatin1String("86")) {
            m_host.setPanelText(1, QString());
            clearActivity = false;
        } else {
            // No answer at all is not a success; the readers report what they miss.
            if (function.isEmpty())
                m_host.setPanelText(1, QString());
            else
                showOk();
            readers = true;
        }
    }
    if (readers) {
        if (withSv2)
            Read_SV2();
        if (!stopRequested())
            Read_data2();
    }
    if (clearActivity && !ending())
        m_host.setPanelText(4, QString());
}

void RequestJobs::rearmTimer5()
{
    m_timer5Deferred = false;
    // Stopped meanwhile (offline, the watchdog, the end): it stays stopped.
    if (m_timers.Timer5->isActive() && !ending())
        m_timers.Timer5->start();
}

void RequestJobs::Read_SV2()
{
    BusyScope busy(*this);
    const uint8_t b = optionB();
    if ((b & OptionBits::B_SerialComm) || !(b & OptionBits::B_SVSelect) || SetData(Param::Contact_input) == 2)
        return;
    m_host.setPanelText(1, QString());
    if (!openBracket())
        return;
    nativeRead(14, Param::Contact_input, 2);
    nativeRead(10, Param::SV2, 2);
    if (SetData(Param::Contact_input) == 0) {
        nativeRead(11, Param::SV3, 2);
        nativeRead(12, Param::SV4, 2);
    }
    setTimeOut(300);
    m_host.setPanelText(1, QString());
    closeBracket();
}

void RequestJobs::Read_data2()
{
    BusyScope busy(*this);
    if (SetData(Param::Input_type) < 30 || !(optionC() & OptionBits::C_Current))
        return;
    if (!openBracket())
        return;
    nativeRead(15, Param::Abnormal_out, 2);
    setTimeOut(300);
    m_host.setPanelText(1, QString());
    closeBracket();
}

// ------------------------------------------------------------------ watchdog, notices, wait

void RequestJobs::Timer6_Timer()
{
    // A special access waiting in its message box restores the protocol itself.
    if (m_bracketOpen || ending())
        return;
    if (!ComErrflg) {
        m_host.showCommErrorNotice(false);
        if (Protocol != ProtocolNo::Native)
            return;
        Protocol = SaveProtocol;
        RegWriteProtocol();
        m_host.setPanelText(4, QString());
        MsgNotice({715});
        return;
    }

    ++ComErrcnt;
    if (ComErrcnt != 5)
        return;
    if (Uploadflg || Downloadflg) {
        Uploadflg = false;
        Downloadflg = false;
        m_host.hideTransfer(SessionHost::TransferParts::FramesAndTexts);
        m_host.setPanelText(4, QString());
    }
    if (PortOpenflg) {
        m_timers.Timer1->stop();
        m_timers.Timer5->stop();
        m_timers.Timer6->stop();
        PortOpenflg = false;
        if (VQ7RCom)
            VQ7RCom->PortClose();
    } else {
        // Offline with the port closed: polling on would only bring the watchdog back.
        m_timers.Timer1->stop();
        m_timers.Timer5->stop();
    }
    const bool traceStopped = m_host.stopTrace();
    Onlineflg = false;
    m_host.showConnectionFace(false, true);
    if (Protocol == ProtocolNo::Native)
        Protocol = SaveProtocol;
    RegWriteProtocol();
    ComErrflg = false;
    ComErrcnt = 0;
    m_host.forgetMonitorValues();
    if (traceStopped)
        MsgNotice({274, 275, 276, 277, 278, 830, 831});
    else
        MsgNotice({274, 275, 276, 277, 278});
}

void RequestJobs::Timer3_Timer()
{
    m_host.showKeyOperationNotice(false);
    m_timers.Timer3->stop();
}

void RequestJobs::Timer4_Timer()
{
    m_timers.Timer4->stop();
    WaitDoneflg = true;
    emit waitEnded();
}

void RequestJobs::Wait_timer()
{
    if (ending())
        return;
    WaitDoneflg = false;
    m_timers.Timer4->setInterval(100);
    m_timers.Timer4->start();
    QEventLoop loop;
    connect(this, &RequestJobs::waitEnded, &loop, &QEventLoop::quit);
    // The end of the program ends every event loop; a wait that is asked for then
    // returns at once. The operator's clicks and keys are held until the job has
    // returned: a dialog or menu opened in here would hold the job, and with it all
    // polling and the watchdog, for as long as it stays open.
    if (!WaitDoneflg)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
}
