// The jobs that talk to the controller once the port is open: the request timer with
// its poll, write, upload and download, the special access exchanges, the periodic
// special reads and the communication watchdog. Part of the controller session
// (session/): they reach the window only through SessionHost.
//
// Everything runs on the session's one thread (the program's own, SessionThread.h, or
// the window's in tests that drive the jobs directly). A job can pause inside
// Wait_timer or a message box while that thread's events go on; a request tick, a
// periodic read, a step or edit button that comes then waits until the running job has
// returned, so exchanges of two jobs never interleave and no dialog holds a job open.
#pragma once

#include "CommStop.h"

#include <array>

#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>

class SessionHost;
class SessionTimers;

class RequestJobs : public QObject
{
    Q_OBJECT
public:
    RequestJobs(SessionHost &host, SessionTimers &timers, QObject *parent = nullptr);

    // Reads the controller's model and option information after a download of the kept
    // values (the connection search installs its Setdata_read here).
    std::function<void()> readModelOptions;

    // ---- request timer (Timer1)
    void Timer1_Timer();
    void Read_monitor();
    // Stores the first data word of a good read reply as the value of item (0 to 8, 10 to 65);
    // any other item throws std::out_of_range.
    void ReadDataSet(const QString &reply, int16_t item);
    void statecomchk();
    // Other is also the verdict of a special write that was never made (special access
    // not opened, or the item does not apply to the controller).
    enum class Verdict { Good, KeyRefused, ErrorReply, NoReply, Other };
    // One standard read of an item: stored when good, "OK"/"NG" or the no-reply notice.
    Verdict readItem(int16_t index, bool reportNoReply = true);

    // ---- single write
    // Queues the write of SetItem for the next tick; the dialogs call it on OK while online.
    void WriteRequest();
    void Write_data();
    void Manuval_Click(int Index);

    // ---- upload and download
    void ReadPara_setflg();
    void ReadPara_setflg2();
    void Download_data();
    void Download_data2();
    // 1 when the item at this address of the download chain applies to the controller, else 0.
    int16_t Download_itemchk(const QString &address) const;

    // ---- special access
    // False when the controller kept refusing the unlock, or the program was ending before
    // it went out.
    bool Unlock_write(const QString &word);
    // True once a relock went unanswered; false when the controller kept answering it.
    bool Lock_write();
    void ComCheck(const QString &reply);
    void Memono();
    // The special writes answer how the controller took the value itself: Good when every
    // judged native write was acknowledged, ErrorReply on NAK or a check error, NoReply,
    // or Other when nothing was written.
    Verdict SV_change(const QString &value);
    Verdict DCOSL_change(const QString &value);
    // The verdict of its last register write of the AT bias, which tells whether the
    // controller took the value.
    Verdict atb(const QString &value);
    void Read_SV();
    void Read_data();
    void AM_write();

    // ---- periodic special reads (Timer5)
    void Timer5_Timer();
    void Read_SV2();
    void Read_data2();

    // ---- watchdog, notices and the wait
    void Timer6_Timer();
    void Timer3_Timer();
    void Timer4_Timer();
    // Lets window events run for about 100 ms.
    void Wait_timer();
    bool WaitDoneflg = true;

    // True while a job runs (also while it waits inside Wait_timer or a message box).
    bool isBusy() const { return m_busy > 0; }
    // True while a special access bracket is open (protocol index 3 in use).
    bool bracketOpen() const { return m_bracketOpen; }
    // Runs f now when no job runs, else as soon as the running job has returned.
    void runWhenIdle(std::function<void()> f);

    // Asks the running job to end at its next step boundary as if the port had gone: a
    // transfer stops between two items, a round of periodic reads between two special
    // accesses (never between an unlock and its relock). Callable from any thread: the
    // window asks while the session's thread is inside an exchange. The request holds
    // until cleared, by the command that asked for it.
    void requestStop() { m_stopRequested.request(); }
    void clearStopRequest() { m_stopRequested.clear(); }
    bool stopRequested() const { return m_stopRequested.requested(); }
    // The program is ending (callable from any thread): the request on the line, read or
    // write, sends no further try and ends its wait at once; nothing else goes out but
    // the relock of a special access that is open. Never cleared.
    void requestEnd()
    {
        m_endRequested.request();
        m_stopRequested.request();
    }

    // One request to the controller. Every request of the session goes through here, the
    // connection search's probes too: nothing once the program is ending (but the relock
    // of an open special access), and a read is cut short by the operator's stop.
    QString send(const QString &command, const QString &reg, const QString &data, int16_t tries);

    // Attempts of the unlock write, and relocks, before a special access is given up.
    static constexpr int kMaxAccessAttempts = 5;

signals:
    void waitEnded();

private:
    class BusyScope;
    class TransferTally;

    bool ending() const;
    void setTimeOut(int ms);
    int16_t firstDataWord(const QString &reply) const;
    Verdict judgeWrite(const QString &reply) const;
    Verdict judgeRead(const QString &reply) const;

    // The verdict on a register write of the single write job, the SV written first or the
    // item's own (written: the item whose register it went to): "OK"/"NG", the
    // key-operation or no-reply notice, and SetItem's value put back when the controller
    // did not take it. What a good verdict means for the item is the caller's.
    Verdict judgeItemWrite(const QString &reply, int16_t written);
    // The read-back that judges an AT bias written through atb.
    void readBackAtBias();

    void showOk();
    void showNg();
    void noReplyNotice();
    void keyOperationNotice();
    void restoreItem();

    bool openBracket();
    void closeBracket();
    Verdict nativePair(int qAdr, int rAdr, const QString &value, int16_t tries);
    // The port was closed (watchdog, Offline button) while the job waited.
    bool portGone() const;
    // A transfer that stops because the port has gone leaves no transfer display behind.
    void abandonTransfer();
    void nativeRead(int adr, int16_t index, int16_t tries);

    // The transfer flag written before every upload and download; "OK"/"NG" or the notice.
    Verdict writeTransferFlag(int16_t tries);
    void upload(bool display);
    void download(bool fromOldData);
    bool downloadItemApplies(int16_t index) const;

    void jobFinished();
    void runDeferred();
    // Timer5's interval counted again from the end of a round of periodic reads.
    void rearmTimer5();

    SessionHost &m_host;
    SessionTimers &m_timers;
    // Asked for from the window's thread; wakes the read waiting on the session's.
    CommStop m_stopRequested;
    // Asked for by the end of the program; cuts a write short as well.
    CommStop m_endRequested;
    // The last exchange was a read that the operator's stop cut short (or kept from
    // starting): its empty reply is no silence of the controller.
    bool m_readCutShort = false;
    // The relock of an open special access is under way: it goes out even when the
    // program is ending.
    bool m_relockingAtEnd = false;
    // The running upload's or download's record of the set values moved; null otherwise.
    TransferTally *m_tally = nullptr;
    int m_busy = 0;
    bool m_bracketOpen = false;
    // A relock failed: the controller may still be open, so no further special access
    // runs in this job.
    bool m_accessEnded = false;
    bool m_deferredScheduled = false;
    QList<std::function<void()>> m_deferred;
    bool m_timer5Deferred = false;
    // Time the poll's own reads have taken, and where it stood after each monitor word's
    // last read: how long the poll takes to come round to a word again on this line,
    // leaving out the other jobs and the special reads between.
    qint64 m_pollClockMs = 0;
    std::array<qint64, 9> m_pollClockAtRead{-1, -1, -1, -1, -1, -1, -1, -1, -1}; // -1: not read yet
    // A queued write as it was asked for: an upload or download that was waiting when it
    // came steps SetItem, reads SetData and clears ReReadflg before the write's tick.
    struct PendingWrite
    {
        int16_t item;
        int16_t value;
        bool reread;
    };
    std::optional<PendingWrite> m_pendingWrite;
    // A write was queued while a job ran; it runs next whatever code that job leaves.
    bool m_writeQueuedInJob = false;
    void queueWrite();
};
