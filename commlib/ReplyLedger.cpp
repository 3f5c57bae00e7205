#include "ReplyLedger.h"

#include "STDComm.h"

#include <algorithm>

namespace {

constexpr char16_t ACK = 6;
constexpr char16_t NAK = 21;
// Tries kept owed at most; older ones are long past any reply.
constexpr size_t owedLimit = 64;
// Clean answers in a row, none sooner than the line allows, before the line is taken to
// keep line time.
constexpr int timedAnswersNeeded = 3;
// The longest lateness learnt, in time-outs of the try: a doubtful try is watched that
// long after it went out, and a reply later than that is left to the line-time rule.
constexpr int lateCapTimeOuts = 7;
// Clean answers in a row, each within its time-out, after which what was learnt of the
// controller's lateness falls back to the slowest of them.
constexpr int promptRunToForget = 8;
// Answers kept in mind for a frame that may be a copy of one of them.
constexpr size_t recentAnswersKept = 4;
// Answers after the last copy seen for which each answer is taken to owe one more.
constexpr int copiesExpectedFor = 32;

int hexValue(const QString &text, qsizetype from, qsizetype count)
{
    if (from < 0 || from + count > text.size())
        return -1;
    int value = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        const char16_t u = text.at(i).unicode();
        int d;
        if (u >= '0' && u <= '9')
            d = u - '0';
        else if (u >= 'A' && u <= 'F')
            d = u - 'A' + 10;
        else if (u >= 'a' && u <= 'f')
            d = u - 'a' + 10;
        else
            return -1;
        value = value * 16 + d;
    }
    return value;
}

int decimalValue(const QString &text, qsizetype from, qsizetype count)
{
    if (from < 0 || from + count > text.size())
        return -1;
    int value = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        const char16_t u = text.at(i).unicode();
        if (u < '0' || u > '9')
            return -1;
        value = value * 10 + (u - '0');
    }
    return value;
}

// Byte i of a Modbus RTU request held one character per byte.
int byteAt(const QString &request, qsizetype i)
{
    return i < request.size() ? int(request.at(i).unicode() & 0xFF) : -1;
}

// Whether a frame that answered one request could as well have been the late reply to
// an owed try: a frame of the try's framing that fits it (a native reply, refusals too,
// names the station and command it answers).
bool couldAnswer(const ExpectedReply &owed, const QString &reply)
{
    return owed.matches(reply);
}

} // namespace

ExpectedReply ExpectedReply::of(int framing, const QString &request, const QString &address,
                                const QString &command, const QString &item, const QString &data)
{
    Q_UNUSED(data);
    ExpectedReply e;
    e.framing = framing;
    e.request = request;
    e.requestChars = int(request.size());
    switch (framing) {
    case STDComm::ModbusAscii:
        // ":" station function address (count or value) ...
        e.station = hexValue(request, 1, 2);
        e.function = hexValue(request, 3, 2);
        if (e.function == 0x03) {
            e.readWords = hexValue(request, 9, 4);
        } else if (e.function == 0x06 || e.function == 0x10) {
            e.echoAddress = hexValue(request, 5, 4);
            e.echoValue = hexValue(request, 9, 4);
        }
        break;
    case STDComm::ModbusRtu:
        e.station = byteAt(request, 0);
        e.function = byteAt(request, 1);
        if (e.function == 0x03) {
            e.readWords = byteAt(request, 4) << 8 | byteAt(request, 5);
        } else if (e.function == 0x06) {
            e.echoAddress = byteAt(request, 2) << 8 | byteAt(request, 3);
            e.echoValue = byteAt(request, 4) << 8 | byteAt(request, 5);
        }
        break;
    case STDComm::Trivolan: {
        // The station is compared as the text it was sent as; the controller echoes it.
        e.station = address.size() == 2 ? decimalValue(address, 0, 2) : -1;
        e.function = command.isEmpty() ? -1 : int(command.at(0).unicode());
        if (e.function == 'R') {
            const int first = decimalValue(item, 0, 5), last = decimalValue(item, 5, 5);
            if (first >= 0 && last >= first && (last - first) % 2 == 0)
                e.readWords = (last - first) / 2 + 1;
        }
        break;
    }
    default:
        e.station = address.isEmpty() ? -1 : int(address.at(0).unicode());
        e.function = command.isEmpty() ? -1 : int(command.at(0).unicode());
        // Reads are answered with the item they name (or refused with NAK): by item (space,
        // double quote), by address ("a", "b") and the memory number (grave accent).
        e.nativeItemFilter = command.size() == 1 && QStringLiteral(" \"`ab").contains(command.at(0));
        e.nativeItem = item;
        break;
    }
    return e;
}

bool ExpectedReply::matches(const QString &reply) const
{
    const qsizetype n = reply.size();
    switch (framing) {
    case STDComm::ModbusAscii:
    case STDComm::ModbusRtu: {
        // Both reach here as ":" station function ... two check characters, CR, LF.
        if (n < 11 || reply.at(0) != QLatin1Char(':') || hexValue(reply, 1, 2) != station)
            return false;
        const int fn = hexValue(reply, 3, 2);
        if (fn == (function | 0x80))
            return n == 11;
        if (fn != function)
            return false;
        if (function == 0x03) {
            const int bytes = hexValue(reply, 5, 2);
            return bytes >= 0 && (readWords < 0 || bytes == 2 * readWords) && n == 7 + 2 * bytes + 4;
        }
        if (echoAddress >= 0)
            return n == 17 && hexValue(reply, 5, 4) == echoAddress && hexValue(reply, 9, 4) == echoValue;
        return true;
    }
    case STDComm::Trivolan: {
        // "%" station, then "$" and the command with its data, or "!" and an error code.
        if (n < 9 || reply.at(0) != QLatin1Char('%') ||
            (station >= 0 && decimalValue(reply, 1, 2) != station))
            return false;
        const QChar mark = reply.at(3);
        if (mark == QLatin1Char('!'))
            return n == 9;
        if (mark != QLatin1Char('$') || reply.at(4).unicode() != function || reply.at(5) != QLatin1Char('D'))
            return false;
        if (function == 'W')
            return n == 9;
        const qsizetype dataChars = n - 9;
        return dataChars >= 4 && dataChars % 4 == 0 && (readWords < 0 || dataChars == 4 * readWords);
    }
    default: {
        // ACK or NAK, address character, sub-address, command, item, data, two sum
        // characters, ETX: every reply names the station and the command it answers.
        if (n < 7 || (reply.at(0) != QChar(ACK) && reply.at(0) != QChar(NAK)) ||
            (station >= 0 && reply.at(1).unicode() != station) ||
            (function >= 0 && reply.at(3).unicode() != function))
            return false;
        // The item, where the reply carries one, is the request's; a read's value is
        // exactly four digits (an acceptance without them is no value).
        const bool carriesItem = n >= 11;
        if ((n > 7 && !carriesItem) || (carriesItem && reply.mid(4, 4) != nativeItem.left(4)))
            return false;
        if (reply.at(0) == QChar(NAK) || !nativeItemFilter)
            return true;
        return n == 15 && hexValue(reply, 8, 4) >= 0;
    }
    }
}

bool ExpectedReply::isRead() const
{
    switch (framing) {
    case STDComm::ModbusAscii:
    case STDComm::ModbusRtu:
        return function == 0x03;
    case STDComm::Trivolan:
        return function == 'R';
    default:
        return nativeItemFilter;
    }
}

bool ExpectedReply::confusableWith(const ExpectedReply &owed) const
{
    if (owed.framing != framing)
        return false;
    // A late reply to the same write or command says what this one's would; a late reply
    // to the same read holds an older value.
    if (owed.request == request)
        return isRead();
    switch (framing) {
    case STDComm::ModbusAscii:
    case STDComm::ModbusRtu:
        // Every function has its own exception form; stations are told apart.
        return owed.station == station && owed.function == function;
    case STDComm::Trivolan:
        // An error reply names neither command nor register.
        return owed.station == station;
    default:
        // Every native reply, a refusal too, names its address character and command; a
        // refusal need not name the item.
        return owed.station == station && owed.function == function;
    }
}

void ReplyLedger::reset()
{
    m_owed.clear();
    m_latenessMs = 0;
    m_lineTimed = false;
    m_timedAnswers = 0;
    m_promptUs = -1;
    m_promptRun = 0;
    m_promptRunWorstMs = 0;
    m_recentAnswers.clear();
    m_copiesExpected = 0;
    m_cleanTook.fill(-1);
    m_cleanNext = 0;
    m_paceUs = -1;
    m_spanMs = 0;
    m_outOfStep = false;
    m_triesThisTransaction = 0;
    m_strayThisTransaction = false;
    m_lastActivityUs = 0;
    m_firstDeadlineUs = 0;
    m_lastEndUs = 0;
}

void ReplyLedger::begin(const ExpectedReply &expect)
{
    m_current = expect;
    ++m_transaction;
    m_triesThisTransaction = 0;
    m_strayThisTransaction = false;
    m_tooSoonThisTransaction = false;
    m_unexplainedThisTransaction = false;
}

void ReplyLedger::trySent(int64_t sentUs, int32_t timeOutMs)
{
    ++m_triesThisTransaction;
    m_owed.push_back(Owed{m_current, sentUs, timeOutMs, m_transaction, -1, -1});
    while (m_owed.size() > owedLimit)
        m_owed.pop_front();
    // The quiet before the next request counts from here, or from the last character;
    // not before the transaction's first try has had its time.
    m_lastActivityUs = std::max(m_lastActivityUs, sentUs);
    if (m_triesThisTransaction == 1)
        m_firstDeadlineUs = sentUs + 1000 * int64_t(timeOutMs);
}

ReplyLedger::Verdict ReplyLedger::judge(const QString &reply, int replyChars, int64_t completeUs)
{
    m_lastActivityUs = std::max(m_lastActivityUs, completeUs);
    auto own = std::find_if(m_owed.begin(), m_owed.end(),
                            [this](const Owed &o) { return o.transaction == m_transaction; });
    bool answer = own != m_owed.end() && m_current.matches(reply);
    const int64_t wire = answer ? wireUs(own->expect.requestChars + replyChars) * 9 / 10 : 0;
    const int64_t took = answer ? completeUs - own->sentUs : 0;
    // Too soon after the request to have crossed the line: not its reply.
    if (answer && m_lineTimed && took < wire) {
        answer = false;
        m_tooSoonThisTransaction = true;
    }
    if (!answer) {
        m_strayThisTransaction = true;
        m_promptRun = 0;
        pairStray(reply, completeUs);
        return Verdict::Stray;
    }
    // The try this frame can be the reply to and be no later: this transaction's last.
    const Owed &last = *std::find_if(m_owed.rbegin(), m_owed.rend(),
                                     [this](const Owed &o) { return o.transaction == m_transaction; });
    // A frame that an earlier request's try (owed, or doubtful) fits as well, while this
    // controller's pace cannot tell which of them it answers: it is not the answer. It is
    // taken as that try's late reply, and the tries doubtful since it are owed again:
    // theirs may come as late. The pace: twice the slowest of the last clean answers;
    // while none has come, the lateness learnt; nothing known, twice the line time of the
    // request and its reply (a slower frame is not told apart).
    const int64_t paceUs = m_paceUs >= 0      ? 2 * m_paceUs + 5000
                           : m_latenessMs > 0 ? 1000 * int64_t(m_latenessMs + last.timeOutMs / 4)
                                              : 2 * wireUs(last.expect.requestChars + replyChars) + 5000;
    // Nothing known, a frame after a later try went out is timed from the first.
    const bool nothingKnown = m_paceUs < 0 && m_latenessMs == 0;
    const bool inPace = completeUs - (nothingKnown ? own->sentUs : last.sentUs) <= paceUs;
    {
        auto earlier = std::find_if(m_owed.begin(), m_owed.end(), [&](const Owed &o) {
            return o.transaction != m_transaction && couldAnswer(o.expect, reply) &&
                   (!inPace || completeUs - lastTryOf(o, completeUs) <= paceUs);
        });
        if (earlier != m_owed.end()) {
            const int64_t sentUs = earlier->sentUs;
            learnLateness(lastTryOf(*earlier, completeUs), completeUs, earlier->timeOutMs);
            if (earlier->answered)
                m_copiesExpected = copiesExpectedFor;
            m_owed.erase(earlier);
            for (Owed &o : m_owed) {
                if (o.transaction != m_transaction && o.doubtfulSinceUs >= 0 && o.sentUs > sentUs)
                    o.doubtfulSinceUs = -1;
            }
            m_strayThisTransaction = true;
            m_promptRun = 0;
            m_outOfStep = true;
            return Verdict::Stray;
        }
    }
    // Taken, though an earlier try fits it too: it may be that try's reply. While nothing
    // is known of this controller, the settles wait as long as that would take, and the
    // answer tells nothing of the pace.
    const auto earlierFit = std::find_if(m_owed.begin(), m_owed.end(), [&](const Owed &o) {
        return o.transaction != m_transaction && couldAnswer(o.expect, reply) &&
               completeUs - o.sentUs <= 1000 * int64_t(lateCapTimeOuts + 1) * o.timeOutMs;
    });
    const bool ambiguous = earlierFit != m_owed.end();
    if (ambiguous && m_paceUs < 0 && m_latenessMs == 0)
        learnLateness(lastTryOf(*earlierFit, completeUs), completeUs, earlierFit->timeOutMs);
    const bool newest = std::next(own) == m_owed.end();
    if (m_triesThisTransaction == 1 && !m_strayThisTransaction && !ambiguous && newest && m_charUs > 0) {
        // A few clean answers in a row, none sooner than the line allows and each soon
        // after it (a late answer shows nothing of the line's pace).
        if (took < wire)
            m_timedAnswers = 0;
        else if (took <= 2 * wire * 10 / 9 + 5000)
            ++m_timedAnswers;
        m_lineTimed = m_timedAnswers >= timedAnswersNeeded;
        m_promptUs = m_promptUs < 0 ? took : std::min(m_promptUs, took);
        // The pace, from the last few clean answers in their time (one stray that came
        // at once must not make every slower answer look late).
        if (took <= 1000 * int64_t(own->timeOutMs)) {
            m_cleanTook[m_cleanNext++ % m_cleanTook.size()] = took;
            m_paceUs = *std::max_element(m_cleanTook.begin(), m_cleanTook.end());
        }
        // A run of clean answers in their time: the lateness seen before is forgotten,
        // down to the slowest of the run.
        if (took <= 1000 * int64_t(own->timeOutMs)) {
            m_promptRunWorstMs = std::max(m_promptRunWorstMs, int32_t(took / 1000));
            if (++m_promptRun >= promptRunToForget) {
                m_latenessMs = std::min(m_latenessMs, m_promptRunWorstMs);
                m_promptRun = 0;
                m_promptRunWorstMs = 0;
            }
        } else {
            m_promptRun = 0;
        }
    } else {
        m_promptRun = 0;
    }
    // An earlier request's try still owed a reply, or doubtful, that this frame fits: it
    // may have been that try's reply, and the frames after it one step behind their tries.
    if (std::any_of(m_owed.begin(), m_owed.end(),
                    [&](const Owed &o) { return o.transaction != m_transaction && couldAnswer(o.expect, reply); }))
        m_outOfStep = true;
    // Any try of this transaction may have had the answer: it shows no more lateness
    // than the last try's.
    learnLateness(last.sentUs, completeUs, last.timeOutMs);
    // The tries after the first are still owed: if the first had this answer, theirs may
    // come as late after them. The next settle waits that long, once.
    m_spanMs = own->sentUs == last.sentUs
                   ? 0
                   : int32_t(std::clamp<int64_t>((completeUs - own->sentUs) / 1000, 0,
                                                 int64_t(lateCapTimeOuts) * std::max(own->timeOutMs, 1)));
    m_recentAnswers.push_back(Owed{m_current, last.sentUs, last.timeOutMs, m_transaction, -1, -1});
    if (m_recentAnswers.size() > recentAnswersKept)
        m_recentAnswers.pop_front();
    // This controller has been seen to send a reply twice: the answer is owed a copy, and
    // the next request that could take it settles first.
    if (m_copiesExpected > 0) {
        --m_copiesExpected;
        own->answered = true;
    } else {
        m_owed.erase(own);
    }
    return Verdict::Answer;
}

int64_t ReplyLedger::lastTryOf(const Owed &owed, int64_t beforeUs) const
{
    int64_t sentUs = owed.sentUs;
    for (const Owed &o : m_owed) {
        if (o.transaction == owed.transaction && o.sentUs < beforeUs)
            sentUs = std::max(sentUs, o.sentUs);
    }
    return sentUs;
}

bool ReplyLedger::pairWithOwed(const QString &reply, int64_t completeUs, bool otherTransactions)
{
    // Controllers answer in the order they were asked: the oldest try still owed that the
    // frame fits, else the oldest doubtful one. Only a try still owed tells the lateness:
    // a doubtful one may never have been answered.
    auto fits = [&](const Owed &o, bool doubtful) {
        return (o.doubtfulSinceUs >= 0) == doubtful &&
               (!otherTransactions || o.transaction != m_transaction) && o.expect.matches(reply);
    };
    auto owed = std::find_if(m_owed.begin(), m_owed.end(), [&](const Owed &o) { return fits(o, false); });
    m_promptRun = 0;
    if (owed != m_owed.end()) {
        // A later try of its transaction, sent before the frame came, may as well be the
        // one answered: the frame shows no more lateness than that try's.
        learnLateness(lastTryOf(*owed, completeUs), completeUs, owed->timeOutMs);
        if (owed->answered)
            m_copiesExpected = copiesExpectedFor; // the copies go on
        m_owed.erase(owed);
        return true;
    }
    owed = std::find_if(m_owed.begin(), m_owed.end(), [&](const Owed &o) { return fits(o, true); });
    if (owed != m_owed.end()) {
        m_owed.erase(owed);
        return true;
    }
    noteCopy(reply, completeUs);
    return false;
}

void ReplyLedger::noteCopy(const QString &reply, int64_t completeUs)
{
    // A frame no try owed explains that a request answered a moment ago fits: the
    // controller (or a converter on the line) sends replies twice. Its lateness is the
    // copy's, which the settles must wait out.
    for (auto it = m_recentAnswers.rbegin(); it != m_recentAnswers.rend(); ++it) {
        if (couldAnswer(it->expect, reply) &&
            completeUs - it->sentUs <= 1000 * int64_t(lateCapTimeOuts + 1) * it->timeOutMs) {
            learnLateness(it->sentUs, completeUs, it->timeOutMs);
            m_copiesExpected = copiesExpectedFor;
            return;
        }
    }
}

void ReplyLedger::pairStray(const QString &reply, int64_t completeUs)
{
    if (!pairWithOwed(reply, completeUs, true))
        m_unexplainedThisTransaction = true;
}

void ReplyLedger::noteActivity(int64_t atUs)
{
    m_strayThisTransaction = true;
    m_promptRun = 0;
    m_lastActivityUs = std::max(m_lastActivityUs, atUs);
}

void ReplyLedger::end(bool answered, int64_t nowUs)
{
    m_lastEndUs = nowUs;
    for (Owed &o : m_owed) {
        if (o.transaction == m_transaction)
            o.transactionEndUs = nowUs;
    }
    // A frame came too soon for the line, no earlier request explains it, and nothing
    // else answered: this line moves bytes faster than its speed says.
    if (!answered && m_tooSoonThisTransaction && m_unexplainedThisTransaction) {
        m_lineTimed = false;
        m_timedAnswers = 0;
    }
}

bool ReplyLedger::confusableOwed(const ExpectedReply &next) const
{
    return std::any_of(m_owed.begin(), m_owed.end(), [&next](const Owed &o) {
        return o.doubtfulSinceUs < 0 && next.confusableWith(o.expect);
    });
}

void ReplyLedger::forgetOld(int32_t timeOutMs, int64_t nowUs)
{
    const int64_t quietUs = 1000 * int64_t(settleQuietMs(timeOutMs));
    for (Owed &o : m_owed) {
        // Its reply would have come by the end of a settle after its own try and after its
        // transaction (a controller that queues answers the tries of one in turn).
        if (o.doubtfulSinceUs < 0 && o.transactionEndUs >= 0 &&
            nowUs >= std::max(o.sentUs + 1000 * int64_t(o.timeOutMs), o.transactionEndUs) + quietUs)
            o.doubtfulSinceUs = nowUs;
    }
    // A doubtful try is watched for three settles' time, and as long as a reply may be
    // late; a reply later than that is left to the line-time rule.
    m_owed.erase(std::remove_if(m_owed.begin(), m_owed.end(),
                                [&](const Owed &o) {
                                    return o.doubtfulSinceUs >= 0 &&
                                           nowUs >= o.doubtfulSinceUs + 3 * quietUs &&
                                           nowUs >=
                                               o.sentUs + 1000 * int64_t(lateCapTimeOuts + 1) * o.timeOutMs;
                                }),
                 m_owed.end());
}

bool ReplyLedger::settleDue(const ExpectedReply &next, int32_t timeOutMs, bool inputWaiting, int64_t nowUs)
{
    if (m_owed.empty())
        return false;
    if (inputWaiting)
        m_lastActivityUs = nowUs; // whatever it was, the quiet starts now
    else
        forgetOld(timeOutMs, nowUs);
    return confusableOwed(next);
}

void ReplyLedger::pairWhileSettling(const QString &reply, int64_t completeUs)
{
    m_lastActivityUs = std::max(m_lastActivityUs, completeUs);
    pairWithOwed(reply, completeUs, false);
}

void ReplyLedger::settled(int64_t nowUs, bool quiet)
{
    m_spanMs = 0;
    if (quiet)
        m_outOfStep = false;
    for (Owed &o : m_owed) {
        if (o.doubtfulSinceUs < 0)
            o.doubtfulSinceUs = nowUs;
    }
}

void ReplyLedger::learnLateness(int64_t sentUs, int64_t completeUs, int32_t timeOutMs)
{
    // Never more than a try is watched for: a frame later than that cannot be told to be
    // the try's reply.
    const int64_t late = (completeUs - sentUs) / 1000;
    const int64_t cap = int64_t(lateCapTimeOuts) * std::max(timeOutMs, 1);
    m_latenessMs = std::max<int32_t>(m_latenessMs, int32_t(std::clamp<int64_t>(late, 0, cap)));
}
