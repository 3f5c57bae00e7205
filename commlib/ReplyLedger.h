// Which frame on the line answers which request.
//
// The contract every call of RWcomm keeps, on any line (tst_commsimline checks it after
// every call on a simulated line whose controller knows whose each frame is):
//
//  A. Within the contract (every reply complete within two time-outs of its try, with any
//     pattern of silence, bad check characters, cut frames, junk and other stations'
//     frames) no call returns a frame that answers another request.
//  B. Outside it (later replies, frames that answer nothing, a controller that sends
//     copies): at most one wrong call for each change in how the line behaves (a reply
//     later than any seen before, one stray frame, copies that begin or come later than
//     before), never two wrong calls in a row, and the calls after it back in step. Where
//     the library cannot tell whose a frame is, the call returns no reply.
//  C. A write is reported done only on its own reply: a Trivolan write, whose reply names
//     nothing, not while another write's reply may still come; a native write only on an
//     ACK that carries the data written.
//  D. What the library believes of the line comes from evidence that cannot arise by
//     chance: a rule that refuses frames switches on only where the line has shown it, and
//     a reply that comes whole within its try's time with nothing else on the line is taken.
//  E. Cost. A healthy line pays nothing: no settle, and a call returns as its reply is
//     complete. A reply with a bad check ends its try as that try's reply; the retry
//     follows with the line's own gaps and no settle for it. Copies cost a settle only
//     while they keep coming. After any disturbance, reads of a healthy line are back to
//     their healthy time within sixteen reads: what is learnt about lateness follows the
//     line down as well as up. A read left unanswered costs, from its first try, its tries'
//     time and no more. Every call ends within its tries' time plus one settle (a time-out,
//     the slowest reply the line has shown and a request's line time); the operator's stop
//     ends it within 10 ms.
//
// The rules by which the ledger keeps it:
//
//  1. Whose a frame is. A frame answers a request only if it is that request's reply: the
//     request's station; its function or command, or the exception or error form of it;
//     for a read, the number of words asked; for a Modbus write, the address and value (or
//     count) written, echoed; for a native read, the item or address it names and a value
//     of four digits. Any other frame is not the answer; the try goes on to its deadline.
//  2. One account of lateness: the latest time from a try to a frame paired with it,
//     counted from the last try of its request sent before the frame came; never more
//     than twelve time-outs. After a run of clean answers in their time it falls to the
//     slowest of them. It holds, with all the ledger knows, across a close and open of
//     the same port with the same settings (a device that went away starts afresh).
//  3. Owed. A try that had no reply is owed one until its watch ends: a time-out, the
//     lateness and a request's line time after its transaction. A frame that is not the
//     current request's answer is paired with the oldest try it fits (controllers answer
//     in order): one still owed, else one whose watch ended. A frame nothing owed explains
//     shows the line carries extra frames; the same frame as a recent answer is a copy.
//  4. Settle. Before a request goes out, if a try owed or an answer watched could have its
//     frame taken for this request's, the line settles: quiet for the watch (activity
//     restarts it) or until every such try is paired. Characters that came between an
//     answer and the next request make it settle too. Once anything has come from the
//     line, the quiet after an unanswered transaction counts from its end.
//  5. Doubt. A frame that fits the current request and a try whose watch ended is that
//     try's late reply when it came later than this controller's pace (its slowest clean
//     answers, and no less than the lateness) after the last try; else it is taken, and
//     its try stays watched as long as the other's reply was late. Before this
//     controller's pace is known, a frame that a try given up within the last two
//     time-outs fits as well goes to that try, and the current one waits on for its own.
//     A Trivolan write's reply, which names nothing, goes to an earlier request's try
//     that may still have it, unless that is the same write sent in a row just before.
//  6. Answers watched. An answer that came well before the lateness learnt, one that came
//     after later tries of its request went out (each of them is watched), every answer
//     for a few requests after an extra frame, and for many after a copy (as long after
//     the request as copies have come), leave their try watched: a second frame that fits
//     it then is not taken for the next request's.
//  7. Line time. Where every clean answer so far, four at least, took no less than the
//     request and its reply take on the wire, and some hardly more, a frame complete sooner
//     than that after the transaction's first try is not its reply. A try that refused one
//     and got nothing else turns the rule off for good.
//
// A healthy line pays nothing for these rules: nothing is owed, nothing settles.
#pragma once

#include <QString>

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>

// What the reply to one request must look like.
struct ExpectedReply
{
    int framing = 0; // STDComm::Protocol of the request's framing
    QString request; // the request as it goes on the line
    int requestChars = 0;
    int station = -1;     // Modbus and Trivolan: the station number; native: the address character
    int function = -1;    // Modbus: 03, 06, 10h; Trivolan: 'R' or 'W'; native: the command character
    int readWords = -1;   // words a read asks for; -1: not checked
    int echoAddress = -1; // Modbus writes: the echo the reply carries
    int echoValue = -1;
    QString nativeItem;            // native: the item a reply that carries one must name
    bool nativeItemFilter = false; // native reads: answered with the item and its value
    bool nativeWrite = false;      // native writes ("q", "r"): acknowledged with the data written
    QString nativeData;

    // framing is the one MakeCommand chose; the arguments are RWcomm's.
    static ExpectedReply of(int framing, const QString &request, const QString &address,
                            const QString &command, const QString &item, const QString &data);
    // reply: a frame with good check characters, in the text form RWcomm returns.
    bool matches(const QString &reply) const;
    bool isRead() const;
    // A native write's ACK that names its item but not the data written: that try's reply,
    // though no confirmation.
    bool acknowledgesOtherData(const QString &reply) const;
    // Whether a reply to `owed` could pass as this request's (and be taken wrongly: a late
    // reply to the same write is as good as this one's).
    bool confusableWith(const ExpectedReply &owed) const;
};

class ReplyLedger
{
public:
    enum class Verdict { Answer, Stray };

    // Port opened or closed: nothing owed, nothing learnt.
    void reset();
    // The time one character takes on the line, from the port's settings.
    void setCharMicros(int64_t us) { m_charUs = us; }
    int64_t charMicros() const { return m_charUs; }

    // --- one transaction ------------------------------------------------------
    void begin(const ExpectedReply &expect);
    const ExpectedReply &current() const { return m_current; }
    int triesSent() const { return m_triesThisTransaction; }
    void trySent(int64_t sentUs, int32_t timeOutMs);
    // A whole frame with good check characters, completed at completeUs.
    Verdict judge(const QString &reply, int replyChars, int64_t completeUs);
    // Characters came that made no frame, or made one that failed its check.
    void noteActivity(int64_t atUs);
    void end(bool answered, int64_t nowUs);

    // --- settling ---------------------------------------------------------------
    // Whether the line must settle before `next` goes out; inputWaiting: characters
    // arrived (or were cleared) since the last transaction.
    bool settleDue(const ExpectedReply &next, int32_t timeOutMs, bool inputWaiting, int64_t nowUs);
    // How long the line has to be quiet, and since when it has been.
    // Counted from the last try sent or character received. A reply due just as that time
    // ends still takes its characters' time to come whole: a request's worth of line time
    // is added (characters that come meanwhile make the quiet start again).
    int32_t settleQuietMs(int32_t timeOutMs) const
    {
        return timeOutMs + std::max(m_lateMs, m_spanMs) + int32_t(wireUs(m_current.requestChars) / 1000);
    }
    // A single try's reply is so watched for two time-outs and what was learnt; a try
    // after it, for one. A line that has carried anything (a reply, bytes after a call's
    // end) and leaves a request unanswered may be answering late: the quiet then counts
    // from the transaction's end.
    int64_t quietSinceUs() const;
    // The line was quiet long enough: tries still owed become doubtful.
    // A frame seen while settling.
    void pairWhileSettling(const QString &reply, int64_t completeUs);
    // Whether a try still owed a reply could have it taken for next's: once every such
    // try has been answered, the line has nothing left to settle.
    bool owesConfusable(const ExpectedReply &next) const { return confusableOwed(next); }
    // Whether each frame so far can be trusted to have been paired with its own try: not
    // after an answer that an earlier try still owed (or doubtful) could as well have had,
    // until a settle has ended in quiet.
    bool inStep() const { return !m_outOfStep; }
    // quiet: the line was quiet for the whole settle time (not cut short or ended by the limit).
    // full: that time was the settle's; else a time-out of quiet after a garbled frame.
    void settled(int64_t nowUs, bool quiet, bool full = true);

    int32_t latenessMs() const { return m_lateMs; }

private:
    static constexpr int64_t never = INT64_MAX;
    struct Try
    {
        ExpectedReply expect;
        int64_t sentUs;
        int32_t timeOutMs;
        uint32_t transaction;
        int64_t watchEndUs;        // owed until then; never: its transaction still runs
        bool doubtful;             // its watch is over: a frame it fits may still be its reply
        bool answered;             // answered, and watched for a second frame that fits it
        QString answer;            // the frame taken as its answer
        int64_t otherLateUs;       // how late that frame was if it was an earlier try's reply
        bool laterTries;           // answered after later tries went out: their replies may come
        bool acknowledged = false; // a write acknowledged with other data: owes nothing more
    };
    using Tries = std::deque<Try>;
    struct Recent
    {
        ExpectedReply expect;
        QString answer;
        int64_t sentUs;
        int32_t timeOutMs;
    };
    int64_t wireUs(int chars) const { return m_charUs * chars; }
    void heardAt(int64_t atUs)
    {
        m_heardEver = true;
        m_lastActivityUs = std::max(m_lastActivityUs, atUs);
    }
    int64_t watchUs(const Try &t) const;
    int64_t lastTryOf(uint32_t transaction, int64_t beforeUs) const;
    void learn(int64_t sentUs, int64_t completeUs, int32_t timeOutMs);
    Tries::iterator oldestFitting(const QString &reply, bool doubtful, bool others, int64_t completeUs,
                                  bool copiesOnly = false);
    // Pairs a frame that is not the current answer; false when nothing owed explains it.
    bool pairOther(const QString &reply, int64_t completeUs, bool others, bool copiesOnly = false);
    void noteExtra(bool copies, int64_t afterUs, int32_t timeOutMs);
    void expire(int64_t nowUs);
    bool confusableOwed(const ExpectedReply &next) const;
    // Whether an earlier request's try that may still be answered (owed or watched, or given
    // up within lateUs) could as well have had this reply, complete at completeUs.
    bool earlierMayOwn(const QString &reply, int64_t completeUs, int64_t lateUs) const;
    // This transaction's tries acknowledged with other data owe no reply once the next try
    // goes out or the transaction ends.
    void dropAcknowledged();

    Tries m_tries;
    std::deque<Recent> m_recent;
    ExpectedReply m_current;
    uint32_t m_transaction = 0;
    int m_triesThisTransaction = 0;
    bool m_disturbedThisTransaction = false;
    int64_t m_charUs = 0;
    int32_t m_lateMs = 0;        // how late this controller answers
    int m_runCount = 0;          // clean answers in their time, in a row
    int64_t m_runWorstUs = 0;    // the slowest of them
    std::deque<int64_t> m_clean; // the last clean answers' times: the controller's pace
    int m_cleanCount = 0;
    int64_t m_minSlackUs = -1; // the least time a clean answer took beyond the line's time
    bool m_lineTimed = false;
    bool m_lineTimeOff = false;
    bool m_refusedTooSoon = false; // this transaction
    int m_extraWatch = 0;          // answers still watched after an extra frame
    int64_t m_copyLateUs = 0;      // the latest copy after its request
    int m_copiesWatch = 0;         // answers still watched for a copy
    bool m_outOfStep = false;
    uint32_t m_sameSince = 0; // the first of the transactions that sent the current request in a row
    bool m_heardEver = false; // anything has come from the line since the ledger began
    bool m_lastAnswered = false;
    int64_t m_lastActivityUs = 0;  // the last try sent or character received
    int64_t m_firstDeadlineUs = 0; // the last transaction's first try's deadline
    int64_t m_lastEndUs = 0;       // when the last transaction ended
    bool m_fullQuiet = true;       // the settle due waits for the whole quiet
    int64_t m_dueEndUs = -1;       // a settle for watched answers only: until then
    int32_t m_settleTimeOutMs = 0;
    int32_t m_spanMs = 0; // an answer after a later try went out, until a settle: how late it was
};
