// Which frame on the line answers which request.
//
// A controller can answer late, leave a request unanswered, answer twice as slowly as
// usual, or another station can answer; the line then carries frames that belong to
// requests other than the one in progress. The ledger keeps the tries still owed a
// reply and decides, by these rules, whether a frame is the answer:
//
//  1. A frame answers a request only if it is that request's reply: the request's
//     station; its function or command, or the exception or error form of it; for a
//     read, the number of words asked; for a Modbus write, the address and value (or
//     count) written, echoed; for a native read, the item or address it names and a
//     value of four digits. A native reply, a refusal too, names the station's address
//     character and the command, and the item where it carries one. Any other frame is
//     not the answer: the try goes on to its deadline, and the frame counts as activity
//     on the line.
//  2. No guessing. A try that got no reply in its time is owed one, which may still
//     come late. When the next request could not tell such a late reply from its own
//     (same framing, station and function; any Trivolan or native request of the
//     station, whose error replies carry neither command nor item; the same read again,
//     whose late reply holds an older value), the line settles first: it has to be
//     quiet for a time-out plus the lateness seen so far (the longest a reply has taken
//     after its request since the port opened) plus the line time a reply needs to come
//     whole, or until every try owed whose reply could pass for the next one's has had
//     its reply. Frames that come meanwhile, or that come in a try and are not its answer,
//     are paired, oldest first, with the tries owed and tell how late this controller
//     answers. Replies to earlier tries of the same transaction still answer it.
//  3. Back in step. On a line that keeps line time (its last clean replies came no
//     sooner than a request and its reply take on the wire), a frame complete sooner
//     than that after the transaction's first try went out cannot be a reply to it: a
//     stray, however well it matches. A pseudo-terminal that moves bytes at once does
//     not keep line time; there that rule stays off. And while this controller's pace
//     is not known, a slow first answer that came just after a settle gave up on a try
//     it fits may be that try's reply: its lateness is learnt, once.
//
// A healthy line pays nothing for these rules: nothing is owed, nothing settles.
#pragma once

#include <QString>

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

    // framing is the one MakeCommand chose; the arguments are RWcomm's.
    static ExpectedReply of(int framing, const QString &request, const QString &address,
                            const QString &command, const QString &item, const QString &data);
    // reply: a frame with good check characters, in the text form RWcomm returns.
    bool matches(const QString &reply) const;
    bool isRead() const;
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

    // --- one transaction ------------------------------------------------------
    void begin(const ExpectedReply &expect);
    const ExpectedReply &current() const { return m_current; }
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
    // A reply due just as that time ends still takes its characters' time to come whole:
    // twice a request's worth of line time is added.
    int32_t settleQuietMs(int32_t timeOutMs) const
    {
        return timeOutMs + m_latenessMs + int32_t(2 * wireUs(m_current.requestChars) / 1000);
    }
    int64_t quietSinceUs() const { return m_lastActivityUs; }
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
    void settled(int64_t nowUs, bool quiet);

    int32_t latenessMs() const { return m_latenessMs; }

private:
    struct Owed
    {
        ExpectedReply expect;
        int64_t sentUs;
        int32_t timeOutMs;
        uint32_t transaction;
        int64_t doubtfulSinceUs;  // -1: still owed
        int64_t transactionEndUs; // -1: its transaction still runs
    };
    using OwedList = std::deque<Owed>;
    bool confusableOwed(const ExpectedReply &next) const;
    int64_t wireUs(int chars) const { return m_charUs * chars; }
    void learnLateness(int64_t sentUs, int64_t completeUs);
    void pairWithOwed(const QString &reply, int64_t completeUs, bool otherTransactions);
    // Pairs a frame that is not the answer with a try of another transaction it fits.
    void pairStray(const QString &reply, int64_t completeUs);
    void forgetOld(int32_t timeOutMs, int64_t nowUs);

    OwedList m_owed;
    ExpectedReply m_current;
    uint32_t m_transaction = 0;
    int m_triesThisTransaction = 0;
    bool m_strayThisTransaction = false;
    bool m_tooSoonThisTransaction = false;     // a frame fitted but came too soon for the line
    bool m_unexplainedThisTransaction = false; // a frame no try owed a reply explains
    int m_timedAnswers = 0;
    int64_t m_charUs = 0;
    int32_t m_latenessMs = 0;
    bool m_lineTimed = false;
    int64_t m_promptUs = -1; // the quickest clean answer since the port opened
    bool m_guessedLateness = false;
    bool m_outOfStep = false;
    int64_t m_lastActivityUs = 0;
};
