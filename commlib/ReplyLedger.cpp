#include "ReplyLedger.h"

#include "STDComm.h"

#include <algorithm>

namespace {

constexpr char16_t ACK = 6;
constexpr char16_t NAK = 21;
// Tries kept at most; older ones are long past any reply.
constexpr size_t owedLimit = 64;
// Clean answers, none sooner than the line carries a request and its reply, before the
// line is taken to keep line time.
constexpr int timedAnswersNeeded = 4;
// The longest lateness learnt, in time-outs of the try; a try given up is still
// recognised up to one time-out after that.
constexpr int lateCapTimeOuts = 12;
// Clean answers in a row, each within its time-out, after which the lateness falls back
// to the slowest of them.
constexpr int runToFollowDown = 8;
// Clean answers whose slowest sets the controller's pace.
constexpr size_t paceAnswers = 4;
// Answers kept in mind for a frame that may be an extra one.
constexpr size_t recentKept = 32;
// Answers watched after an extra frame, and after a copy.
constexpr int extraWatchAnswers = 4;
constexpr int copiesWatchAnswers = 32;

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

} // namespace

ExpectedReply ExpectedReply::of(int framing, const QString &request, const QString &address,
                                const QString &command, const QString &item, const QString &data)
{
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
        // A write is acknowledged with its item and the data written; an ACK with other
        // data is another write's.
        e.nativeWrite =
            command.size() == 1 && (command.at(0) == QLatin1Char('q') || command.at(0) == QLatin1Char('r'));
        if (e.nativeWrite)
            e.nativeData = data;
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
        if (reply.at(0) == QChar(NAK))
            return true;
        if (nativeWrite)
            return n == 11 + nativeData.size() &&
                   reply.mid(8, nativeData.size()).compare(nativeData, Qt::CaseInsensitive) == 0;
        if (!nativeItemFilter)
            return true;
        return n == 15 && hexValue(reply, 8, 4) >= 0;
    }
    }
}

bool ExpectedReply::acknowledgesOtherData(const QString &reply) const
{
    return framing == STDComm::Native && nativeWrite && reply.size() >= 11 && reply.at(0) == QChar(ACK) &&
           reply.at(1).unicode() == station && reply.at(3).unicode() == function &&
           reply.mid(4, 4) == nativeItem.left(4) && !matches(reply);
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
    m_tries.clear();
    m_recent.clear();
    m_lateMs = 0;
    m_runCount = 0;
    m_runWorstUs = 0;
    m_clean.clear();
    m_cleanCount = 0;
    m_minSlackUs = -1;
    m_lineTimed = false;
    m_lineTimeOff = false;
    m_extraWatch = 0;
    m_copiesWatch = 0;
    m_copyLateUs = 0;
    m_outOfStep = false;
    m_heardEver = false;
    m_lastActivityUs = 0;
    m_firstDeadlineUs = 0;
    m_lastEndUs = 0;
    m_dueEndUs = -1;
    m_spanMs = 0;
}

void ReplyLedger::begin(const ExpectedReply &expect)
{
    if (expect.request != m_current.request)
        m_sameSince = m_transaction + 1;
    m_current = expect;
    ++m_transaction;
    m_triesThisTransaction = 0;
    m_disturbedThisTransaction = false;
    m_refusedTooSoon = false;
    // A settle within the transaction (the rest of a garbled frame) counts from the last
    // activity, whatever the one before it waited for.
    m_fullQuiet = true;
    m_dueEndUs = -1;
}

void ReplyLedger::trySent(int64_t sentUs, int32_t timeOutMs)
{
    ++m_triesThisTransaction;
    dropAcknowledged();
    m_tries.push_back(
        Try{m_current, sentUs, timeOutMs, m_transaction, never, false, false, QString(), 0, false});
    while (m_tries.size() > owedLimit)
        m_tries.pop_front();
    m_lastActivityUs = std::max(m_lastActivityUs, sentUs);
    if (m_triesThisTransaction == 1)
        m_firstDeadlineUs = sentUs + 1000 * int64_t(timeOutMs);
}

int64_t ReplyLedger::watchUs(const Try &t) const
{
    return 1000 * (int64_t(t.timeOutMs) + m_lateMs) + wireUs(t.expect.requestChars);
}

int64_t ReplyLedger::lastTryOf(uint32_t transaction, int64_t beforeUs) const
{
    int64_t sentUs = -1;
    for (const Try &t : m_tries) {
        if (t.transaction == transaction && t.sentUs <= beforeUs)
            sentUs = std::max(sentUs, t.sentUs);
    }
    return sentUs;
}

void ReplyLedger::learn(int64_t sentUs, int64_t completeUs, int32_t timeOutMs)
{
    const int64_t late = std::clamp<int64_t>((completeUs - sentUs) / 1000, 0,
                                             int64_t(lateCapTimeOuts) * std::max(timeOutMs, 1));
    m_lateMs = std::max(m_lateMs, int32_t(late));
}

ReplyLedger::Tries::iterator ReplyLedger::oldestFitting(const QString &reply, bool doubtful, bool others,
                                                        int64_t completeUs, bool copiesOnly)
{
    return std::find_if(m_tries.begin(), m_tries.end(), [&](const Try &t) {
        if (t.doubtful != doubtful || (others && t.transaction == m_transaction))
            return false;
        // A request answered already: a frame that fits the current request as well is
        // only its second frame when it is the same frame again.
        if (copiesOnly && t.answered && reply != t.answer)
            return false;
        // The same write again: its reply says what a copy of the last one would.
        if (copiesOnly && t.answered && t.expect.request == m_current.request && !m_current.isRead())
            return false;
        if (doubtful && completeUs > t.sentUs + 1000 * int64_t(lateCapTimeOuts + 1) * t.timeOutMs)
            return false;
        return t.expect.matches(reply);
    });
}

bool ReplyLedger::pairOther(const QString &reply, int64_t completeUs, bool others, bool copiesOnly)
{
    // Controllers answer in the order they were asked: the oldest try still owed that the
    // frame fits. A try held only for a copy or a doubt tells nothing of the lateness.
    auto owed = oldestFitting(reply, false, others, completeUs, copiesOnly);
    // A request answered already is only watched: an older try given up that the frame
    // fits was asked first.
    if (owed != m_tries.end() && owed->answered) {
        const auto older = oldestFitting(reply, true, others, completeUs, copiesOnly);
        if (older != m_tries.end() && !older->answered && older->sentUs < owed->sentUs)
            owed = m_tries.end();
    }
    if (owed != m_tries.end()) {
        if (!owed->answered) {
            learn(lastTryOf(owed->transaction, completeUs), completeUs, owed->timeOutMs);
        } else {
            // Its own reply after all: the answer taken was the other try's, as late as that.
            if (owed->otherLateUs > 0 && reply != owed->answer)
                learn(0, owed->otherLateUs, owed->timeOutMs);
            // A later try's reply is no extra frame; a second frame for a request that had
            // one try is.
            const bool copy = reply == owed->answer;
            if (!owed->laterTries || copy)
                noteExtra(copy, completeUs - owed->sentUs, owed->timeOutMs);
        }
        m_tries.erase(owed);
        return true;
    }
    auto doubtful = oldestFitting(reply, true, others, completeUs, copiesOnly);
    if (doubtful != m_tries.end()) {
        if (!doubtful->answered)
            learn(lastTryOf(doubtful->transaction, completeUs), completeUs, doubtful->timeOutMs);
        m_tries.erase(doubtful);
        return true;
    }
    // Nothing owed explains it: if it could pass for a recent request's reply, the line
    // carries frames nobody asked for (strays, copies).
    // The same frame as a read's answer a moment ago is a copy of it (the replies to writes
    // can all be alike).
    for (auto it = m_recent.rbegin(); it != m_recent.rend(); ++it) {
        if (reply == it->answer && it->expect.isRead() &&
            completeUs - it->sentUs <= 1000 * int64_t(lateCapTimeOuts + 1) * it->timeOutMs) {
            noteExtra(true, completeUs - it->sentUs, it->timeOutMs);
            return false;
        }
    }
    if (std::any_of(m_recent.rbegin(), m_recent.rend(),
                    [&](const Recent &r) { return r.expect.matches(reply); }))
        noteExtra(false, 0, 0);
    return false;
}

void ReplyLedger::noteExtra(bool copies, int64_t afterUs, int32_t timeOutMs)
{
    // How long after its request a copy comes: answers are watched that long.
    if (copies)
        m_copyLateUs = std::max(m_copyLateUs, std::min(afterUs, 1000 * int64_t(lateCapTimeOuts) * timeOutMs));
    m_extraWatch = extraWatchAnswers;
    // Frames are then told apart only by the quiet after them.
    m_outOfStep = true;
    if (copies)
        m_copiesWatch = copiesWatchAnswers;
    m_runCount = 0;
}

ReplyLedger::Verdict ReplyLedger::judge(const QString &reply, int replyChars, int64_t completeUs)
{
    heardAt(completeUs);
    const auto first = std::find_if(m_tries.begin(), m_tries.end(),
                                    [this](const Try &t) { return t.transaction == m_transaction; });
    if (first == m_tries.end() || !m_current.matches(reply)) {
        m_disturbedThisTransaction = true;
        // This write acknowledged with other data: its try had its reply, and owes none.
        if (!pairOther(reply, completeUs, true) && m_current.acknowledgesOtherData(reply)) {
            const auto own = std::find_if(m_tries.begin(), m_tries.end(), [&](const Try &t) {
                return t.transaction == m_transaction && !t.acknowledged && t.sentUs <= completeUs;
            });
            if (own != m_tries.end())
                own->acknowledged = true;
        }
        return Verdict::Stray;
    }
    const int64_t firstSentUs = first->sentUs;
    const int32_t timeOutMs = first->timeOutMs;
    const int64_t lastSentUs = lastTryOf(m_transaction, completeUs);
    const int64_t wire = wireUs(m_current.requestChars + replyChars);
    // Sooner than the line carries a request and its reply: not a reply to any of its tries.
    if (m_lineTimed && completeUs - firstSentUs < wire * 9 / 10) {
        m_disturbedThisTransaction = true;
        m_refusedTooSoon = true;
        pairOther(reply, completeUs, true);
        return Verdict::Stray;
    }
    // An earlier request's try still owed a reply that this frame fits has it: it was
    // asked first.
    if (oldestFitting(reply, false, true, completeUs, true) != m_tries.end()) {
        m_disturbedThisTransaction = true;
        m_outOfStep = true;
        pairOther(reply, completeUs, true, true);
        return Verdict::Stray;
    }
    const int64_t took = completeUs - lastSentUs;
    // A try given up that the frame fits as well: when the frame came later than this
    // controller's pace after the last try, it is that try's late reply.
    const auto doubtful = oldestFitting(reply, true, true, completeUs, true);
    // The pace: twice the slowest of the last clean answers; none yet, the lateness known
    // (nothing known, twice the line time of the request and its reply).
    const int64_t paceUs = !m_clean.empty()
                               ? 2 * *std::max_element(m_clean.begin(), m_clean.end()) + 5000
                               : std::max(2 * wire + 5000, 1000 * (int64_t(m_lateMs) + timeOutMs / 4));
    if (doubtful != m_tries.end() && took > paceUs) {
        // However late that is: a controller that queues requests answers each later than
        // the one before, and the settles must wait for it.
        const int64_t lastUs = lastTryOf(doubtful->transaction, completeUs);
        learn(lastUs, completeUs, doubtful->timeOutMs);
        m_tries.erase(doubtful);
        m_disturbedThisTransaction = true;
        m_outOfStep = true;
        return Verdict::Stray;
    }
    const bool ambiguous = doubtful != m_tries.end();
    if (ambiguous && m_clean.empty() && m_lateMs == 0) {
        // Nothing known of this controller yet: the settles wait as long as the other try's
        // reply would have taken.
        learn(lastTryOf(doubtful->transaction, completeUs), completeUs, doubtful->timeOutMs);
        // And while a try given up that the frame fits could still have its reply within
        // two time-outs of it, whose the frame is cannot be told: the tries asked first
        // have it, and this try waits on for its own.
        if (std::any_of(m_tries.begin(), m_tries.end(), [&](const Try &t) {
                return t.doubtful && !t.answered && t.transaction != m_transaction &&
                       t.expect.matches(reply) && completeUs - t.sentUs <= 2000 * int64_t(t.timeOutMs) + wire;
            })) {
            m_tries.erase(doubtful);
            m_disturbedThisTransaction = true;
            m_outOfStep = true;
            return Verdict::Stray;
        }
    }
    // A Trivolan write's reply names nothing: while an earlier request's try may still have
    // it, it confirms nothing, and this try waits on for its own.
    if (m_current.framing == STDComm::Trivolan && m_current.function == 'W' &&
        earlierMayOwn(reply, completeUs, std::max(1000 * int64_t(m_lateMs), completeUs - lastSentUs))) {
        m_disturbedThisTransaction = true;
        m_outOfStep = true;
        pairOther(reply, completeUs, true);
        return Verdict::Stray;
    }
    const bool clean = m_triesThisTransaction == 1 && !m_disturbedThisTransaction && !ambiguous;
    if (clean && took <= 1000 * int64_t(timeOutMs)) {
        // The controller's pace and the line's time, from clean answers in their time.
        m_clean.push_back(took);
        if (m_clean.size() > paceAnswers)
            m_clean.pop_front();
        // Once the line keeps line time, a frame let in by the margin below it tells nothing.
        if (m_charUs > 0 && !(m_lineTimed && took < wire)) {
            const int64_t slack = took - wire;
            m_minSlackUs = m_cleanCount == 0 ? slack : std::min(m_minSlackUs, slack);
            ++m_cleanCount;
            // None sooner than the wire allows, and some within two characters of it: a
            // controller behind a port that passes requests at once does not show that.
            m_lineTimed = !m_lineTimeOff && m_cleanCount >= timedAnswersNeeded && m_minSlackUs >= 0 &&
                          m_minSlackUs <= 2 * m_charUs;
        }
        // A run of them: what was learnt of the lateness follows the line down.
        m_runWorstUs = m_runCount == 0 ? took : std::max(m_runWorstUs, took);
        if (++m_runCount >= runToFollowDown) {
            m_lateMs = std::min(m_lateMs, int32_t(m_runWorstUs / 1000));
            m_runCount = 0;
        }
    } else {
        m_runCount = 0;
    }
    if (!ambiguous)
        learn(lastSentUs, completeUs, timeOutMs);
    else
        m_outOfStep = true;
    m_recent.push_back(Recent{m_current, reply, lastSentUs, timeOutMs});
    if (m_recent.size() > recentKept)
        m_recent.pop_front();

    // How long the answered request stays watched: a second frame that fits it in that
    // time shows the answer may not have been its own.
    int64_t watchEnd = -1;
    // The other try's reply may be as late after this one, if the line has shown such
    // lateness possible.
    const int64_t otherLateUs = ambiguous ? completeUs - lastTryOf(doubtful->transaction, completeUs) : 0;
    if (ambiguous && (otherLateUs <= 1000 * int64_t(timeOutMs + std::max(m_lateMs, timeOutMs)) ||
                      m_lateMs > 2 * timeOutMs))
        watchEnd = lastSentUs + 1000 * int64_t(timeOutMs) + otherLateUs;
    // It may be an earlier try's reply: the last try's own may still come, as late as any,
    // and a controller that answers one request at a time starts on it only now.
    // Every try but one may still have its reply to come.
    // Within this controller's known pace after the last try it is most likely that try's:
    // the others are watched as long as a reply within the contract may take.
    const int moreReplies =
        int(std::count_if(
            m_tries.begin(), m_tries.end(),
            [&](const Try &t) { return t.transaction == m_transaction && t.sentUs <= completeUs; })) -
        1;
    if (moreReplies > 0) {
        watchEnd =
            std::max(watchEnd, lastSentUs + 1000 * int64_t(timeOutMs + std::max(m_lateMs, timeOutMs)) + wire);
        if (m_clean.empty() || took > paceUs) {
            const int64_t spanUs =
                std::min(completeUs - firstSentUs, 1000 * int64_t(lateCapTimeOuts) * std::max(timeOutMs, 1));
            m_spanMs = int32_t(spanUs / 1000);
            watchEnd = std::max(watchEnd, completeUs + moreReplies * (1000 * int64_t(timeOutMs) + spanUs) +
                                              wireUs(m_current.requestChars));
        }
    }
    // Sooner than this controller has been seen to answer: a stray may have answered it,
    // and its own reply may still come, as late as any.
    if (m_copiesWatch > 0 || m_extraWatch > 0 || took + 500 * int64_t(timeOutMs) < 1000 * int64_t(m_lateMs))
        watchEnd = std::max(watchEnd, lastSentUs + 1000 * int64_t(timeOutMs + m_lateMs) + wire);
    else if (2 * took < 1000 * int64_t(m_lateMs))
        watchEnd = std::max(watchEnd, lastSentUs + 1000 * int64_t(m_lateMs));
    if (m_copiesWatch > 0)
        watchEnd = std::max(watchEnd, completeUs + m_copyLateUs + 1000 * int64_t(timeOutMs) + wire);
    m_copiesWatch = std::max(0, m_copiesWatch - 1);
    if (m_copiesWatch == 0)
        m_copyLateUs = 0;
    m_extraWatch = std::max(0, m_extraWatch - 1);

    // This transaction's tries: the answered one is kept while watched.
    m_tries.erase(std::remove_if(m_tries.begin(), m_tries.end(),
                                 [this](const Try &t) { return t.transaction == m_transaction; }),
                  m_tries.end());
    for (int i = 0; watchEnd > completeUs && i < std::max(moreReplies, 1); ++i)
        m_tries.push_back(Try{m_current, lastSentUs, timeOutMs, m_transaction, watchEnd, false, true, reply,
                              otherLateUs, moreReplies > 0});
    return Verdict::Answer;
}

void ReplyLedger::noteActivity(int64_t atUs)
{
    heardAt(atUs);
    m_disturbedThisTransaction = true;
    m_runCount = 0;
}

void ReplyLedger::end(bool answered, int64_t nowUs)
{
    m_lastAnswered = answered;
    // A frame refused as too soon, and nothing else answered: this line moves bytes faster
    // than its speed says, and the rule stays off.
    if (!answered && m_refusedTooSoon) {
        m_lineTimeOff = true;
        m_lineTimed = false;
    }
    m_lastEndUs = nowUs;
    dropAcknowledged();
    for (Try &t : m_tries) {
        if (t.transaction == m_transaction && !t.answered)
            t.watchEndUs = std::max(t.sentUs + 1000 * int64_t(t.timeOutMs), nowUs) + watchUs(t);
    }
}

void ReplyLedger::expire(int64_t nowUs)
{
    for (Try &t : m_tries) {
        if (!t.doubtful && nowUs >= t.watchEndUs)
            t.doubtful = true;
    }
    m_tries.erase(std::remove_if(m_tries.begin(), m_tries.end(),
                                 [&](const Try &t) {
                                     return t.doubtful &&
                                            (t.answered ||
                                             nowUs >= t.sentUs +
                                                          1000 * int64_t(lateCapTimeOuts + 1) * t.timeOutMs);
                                 }),
                  m_tries.end());
}

bool ReplyLedger::earlierMayOwn(const QString &reply, int64_t completeUs, int64_t lateUs) const
{
    // A try given up as doubtful may still be answered within the lateness this
    // controller has shown, or that this frame shows if it is the current request's.
    // The same write sent just before, with nothing between, is not another's: its reply
    // says what this one's would, and it is not settled for either.
    return std::any_of(m_tries.begin(), m_tries.end(), [&](const Try &t) {
        return t.transaction != m_transaction && t.expect.matches(reply) && t.transaction < m_sameSince &&
               (!t.doubtful ||
                completeUs - t.sentUs <=
                    1000 * int64_t(t.timeOutMs) + lateUs + wireUs(t.expect.requestChars + int(reply.size())));
    });
}

void ReplyLedger::dropAcknowledged()
{
    m_tries.erase(
        std::remove_if(m_tries.begin(), m_tries.end(),
                       [this](const Try &t) { return t.transaction == m_transaction && t.acknowledged; }),
        m_tries.end());
}

bool ReplyLedger::confusableOwed(const ExpectedReply &next) const
{
    return std::any_of(m_tries.begin(), m_tries.end(),
                       [&next](const Try &t) { return !t.doubtful && next.confusableWith(t.expect); });
}

bool ReplyLedger::settleDue(const ExpectedReply &next, int32_t timeOutMs, bool inputWaiting, int64_t nowUs)
{
    m_settleTimeOutMs = timeOutMs;
    if (inputWaiting)
        heardAt(nowUs); // whatever it was, the quiet starts now
    expire(nowUs);
    m_dueEndUs = -1;
    m_fullQuiet = inputWaiting;
    for (const Try &t : m_tries) {
        if (!t.doubtful && next.confusableWith(t.expect)) {
            if (t.answered)
                m_dueEndUs = std::max(m_dueEndUs, t.watchEndUs);
            else
                m_fullQuiet = true;
        }
    }
    // Characters after an answer, before the next request: the line carries frames nobody
    // asked for (a copy, a stray, a reply after one); what follows them is let pass.
    if (inputWaiting && m_lastAnswered) {
        noteExtra(false, 0, 0);
        return true;
    }
    return std::any_of(m_tries.begin(), m_tries.end(),
                       [&](const Try &t) { return !t.doubtful && next.confusableWith(t.expect); });
}

int64_t ReplyLedger::quietSinceUs() const
{
    // Tries unanswered: the whole quiet; answers watched: until their watch ends.
    const int64_t watched =
        m_dueEndUs >= 0 ? m_dueEndUs - 1000 * int64_t(settleQuietMs(m_settleTimeOutMs)) : 0;
    if (!m_fullQuiet)
        return watched;
    return std::max({m_lastActivityUs, m_firstDeadlineUs, m_heardEver ? m_lastEndUs : int64_t(0), watched});
}

void ReplyLedger::pairWhileSettling(const QString &reply, int64_t completeUs)
{
    heardAt(completeUs);
    pairOther(reply, completeUs, false);
}

void ReplyLedger::settled(int64_t nowUs, bool quiet, bool full)
{
    m_spanMs = 0;
    if (quiet)
        m_outOfStep = false;
    // Tries of a transaction still running are owed until it ends; after the quiet that
    // lets a garbled frame pass, so is a try whose reply may still come as late as this
    // controller answers.
    for (Try &t : m_tries) {
        if (!t.doubtful && t.watchEndUs != never && (full || nowUs >= t.sentUs + 1000 * int64_t(m_lateMs)))
            t.watchEndUs = std::min(t.watchEndUs, nowUs);
    }
    expire(nowUs);
}
