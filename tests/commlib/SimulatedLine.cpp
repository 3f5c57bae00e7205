/*
 * Runs the serial library STDComm against a simulated line and controller, on a simulated clock,
 * and judges what each call returned and how long it took. runScript makes the calls;
 * SimulatedPort passes bytes and waits to Line, which parses each request, plans reply frames with
 * the phase's faults and moves the clock from event to event. Line also records what truly went
 * over the line, and the checks hold the library's answers against that record. Before the port is
 * used, beginCall must have named a call, since waits and requests are booked to it. drawScript
 * makes scripts from a class and a seed; shrink simplifies a failing one.
 */
#include "SimulatedLine.h"

#include "CommClock.h"
#include "CommStop.h"
#include "STDComm.h"
#include "SerialPortLayer.h"
#include "Vq7rChecks.h"

#include <QByteArray>

#include <algorithm>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <stdexcept>
#include <utility>

// What the library believes of the line, for the event log.
class STDCommTestAccess
{
public:
    static int latenessMs(const STDComm &comm) { return comm.m_ledger.latenessMs(); }
};

namespace simline {

namespace {

// Stands for "no such moment". Being the largest value it needs no special case: nextEvent takes a
// minimum with it, and contractIntactAt finds it later than the moment asked about. Nothing may be
// added to it, as the sum would overflow.
constexpr int64_t never = std::numeric_limits<int64_t>::max();
constexpr char STX = 2, ETX = 3, ACK = 6, CR = 13, LF = 10;
constexpr int station = 1;
constexpr int otherStation = 2;
// Calls and strays pick from these with below(6), so that number must follow the array's length.
// The values matter too: makeCall turns 1 to 6 into the probed stations 3 to 8, which keeps probes
// off station 1 and otherStation.
const int registers[] = {1, 2, 3, 4, 5, 6};
// Picked by register number modulo 4: the registers 1 to 6 give the entries 1, 2, 3, 0, 1, 2.
const char *const specialItems[] = {"FC30", "FC32", "FC34", "FC36"};
// Reads of a line healthy again after a disturbance before they must be back to their time.
constexpr int recoveryReads = 16;
// The library's waits are counted per call; this many that let no time pass is a spin.
constexpr int spinLimit = 2000;

// The simulated clock the library reads while a run is on.
int64_t simulatedNowUs = 0;
// During a run the time stands still until Line::advance moves it. Library code that loops on the
// time without waiting would read the same value again and again.
int64_t simulatedClock()
{
    return simulatedNowUs;
}

QByteArray hex4(int v)
{
    return vq7rsim::hexWord(uint16_t(v));
}
QByteArray hex2(int v)
{
    return vq7rsim::hexByte(uint8_t(v));
}

// Milliseconds of pause the checks allow before a request in framings other than Modbus RTU; it
// goes into preAllowUs in runScript.
int sendGapMs(int baud)
{
    return baud >= 19200 ? 3 : 5;
}
// Milliseconds of silence the checks allow around Modbus RTU frames. runScript allows it twice
// before a send and once after a reply: at 9600 baud 20 ms and 10 ms.
int rtuSilentMs(int baud)
{
    return baud >= 19200 ? 6 : 10;
}

// One request as the library sent it, with what parse made of it. Requests the controller cannot
// read are kept as well, so that the numbering has no gaps.
struct Request
{
    // Index into Line's m_requests and m_framesByRequest.
    int number = 0;
    int call = 0;
    int tryIndex = 0;
    // The record measures a reply's lateness from sentUs, as the library's own time-out would see
    // it. The controller's delay counts from arrivedUs, which is later by the request's wire time
    // when requests are paced.
    int64_t sentUs = 0;
    int64_t arrivedUs = 0;
    Framing framing = Framing::ModbusAscii;
    // Set as the last step of each branch in parse, so a frame that fails a test of length,
    // terminator or check keeps false and gets no answer.
    bool valid = false;
    int stationNo = -1;
    char command = 0; // Modbus function as a byte, Trivolan 'R'/'W', native command
    int reg = -1;     // register (Modbus numbering) or native item
    int count = 1;
    int value = -1;  // written
    QByteArray item; // native / Trivolan item text
    QByteArray data; // native data text
    QByteArray sub;  // native sub-address
    QByteArray bytes;
    // A write can be answered with other data, and its reply is logged with the value written. The
    // relock 'P' does not count as one.
    bool isWrite() const { return command == 6 || command == 0x10 || command == 'W' || command == 'q'; }
};

// The kind decides the verdict: Reply and Copy can be a call's own answer, the others cannot. A
// refusal goes out as Reply, since it does answer its request.
enum class Kind { Reply, Stray, Copy, OtherStation, Junk, Cut, BadCheck, WrongEcho };

const char *kindName(Kind k)
{
    switch (k) {
    case Kind::Reply:
        return "reply";
    case Kind::Stray:
        return "stray";
    case Kind::Copy:
        return "copy";
    case Kind::OtherStation:
        return "other station";
    case Kind::Junk:
        return "junk";
    case Kind::Cut:
        return "cut reply";
    case Kind::BadCheck:
        return "bad-check reply";
    case Kind::WrongEcho:
        return "reply with other data";
    }
    return "?";
}

// Planned by schedule and put on the line later by startFrame. Until then firstUs and completeUs
// stay -1, which the checks read as "not sent".
struct Frame
{
    // Index into Line's m_frames.
    int id = 0;
    Kind kind = Kind::Reply;
    int answers = -1; // the request it answers (a copy: the original's)
    int copyOf = -1;
    QByteArray bytes;
    QString text; // as RWcomm returns it; empty for frames that never come whole
    // The earliest start. The true one is later when the transmitter is still sending another
    // frame.
    int64_t wantStartUs = 0;
    int64_t firstUs = -1, completeUs = -1;
    int value = -1;
};

// One character with its moment of arrival. The mark last is set on the final byte of a frame that
// has a text; junk and cut replies have none, so verdictOf cannot match them.
struct LineByte
{
    int64_t at;
    uint8_t byte;
    int frame;
    bool last;
};

// Own is a frame that answers a try of the call itself, Wrong another frame from the record, None
// an empty answer, BadCheck the library's ESC, and Unknown a text that matches no whole frame
// taken during the call.
enum class Verdict { Own, Wrong, None, BadCheck, Unknown };

const char *verdictName(Verdict v)
{
    switch (v) {
    case Verdict::Own:
        return "OWN";
    case Verdict::Wrong:
        return "WRONG";
    case Verdict::None:
        return "none";
    case Verdict::BadCheck:
        return "bad check";
    case Verdict::Unknown:
        return "UNKNOWN";
    }
    return "?";
}

// Probe: a read of a station that is not on the line, as the connection search makes them.
enum class Op { Read, Write, Write10, Unlock, NativeRead, NativeWrite, Relock, Probe };

// What a call asks is filled in by runScript before it, the requests, waits and moment of the stop
// by Line while it runs, and the end and verdict by runScript afterwards.
struct Call
{
    int index = 0;
    Op op = Op::Read;
    // Also chooses the special item of a native call and the station of a probe, see makeCall.
    int reg = 0;
    int value = 0;
    int tries = 1;
    int64_t startUs = 0, endUs = 0;
    // Numbers of the requests sent, one for each try, in order.
    std::vector<int> requests;
    Verdict verdict = Verdict::None;
    int frame = -1;
    int64_t stopAtUs = -1; // when the operator's stop came
    int phase = 0;
    // Idle waits are those that ended at the moment they began with no input there; more than
    // spinLimit of them in one call is a violation.
    int waits = 0, idleWaits = 0;
    bool isWrite() const
    {
        // Unlock is judged as a write. A relock is neither write nor read, so it is not held to
        // writeNotOwn and no operator's stop is drawn for it.
        return op == Op::Write || op == Op::Write10 || op == Op::Unlock || op == Op::NativeWrite;
    }
    bool isRead() const { return op == Op::Read || op == Op::NativeRead || op == Op::Probe; }
};

// ---------------------------------------------------------------- the line

class Line
{
public:
    // Keeps a reference to script, which must outlive the line. The faults are drawn from a
    // generator seeded by the script, so the same script and the same library behaviour give the
    // same run.
    Line(const Script &script, bool log)
        : m_script(script), m_draw(script.seed * 2654435761u + 1), m_logOn(log)
    {
        // Ten bits a character, with the fraction dropped: 1041 us at 9600 baud, 520 us at 19200.
        m_charUs = 10 * 1000000 / script.baud;
        m_timeOutUs = 1000 * int64_t(script.timeOutMs);
    }

    // --- the clock ---------------------------------------------------------------
    int64_t now() const { return simulatedNowUs; }

    // Moves the clock on to `target`, or to the first input when wakeOnInput, or to the
    // operator's stop when stop is given. True when input is waiting.
    bool advance(int64_t target, bool wakeOnInput, const CommStop *stop)
    {
        // Jumps from event to event. Delivering comes first in each round, so input that arrives
        // exactly at the target still wakes the caller. From 1000 with target 6000 and a byte due
        // at 3500, the clock goes to 3500 and the next round returns true; with wakeOnInput false
        // it goes on to 6000.
        for (;;) {
            deliver();
            if (wakeOnInput && !m_input.empty())
                return true;
            if (stop && stop->requested())
                return false;
            if (now() >= target)
                return false;
            int64_t next = std::min(target, nextEvent());
            // Keeps the clock from running backwards, whatever moment an event was planned for.
            next = std::max(next, now());
            simulatedNowUs = next;
            // The stop goes off even when the caller passed none to watch. Such a caller sleeps on
            // to its target, like a port that does not wake on the stop.
            if (m_stopAtUs != never && now() >= m_stopAtUs)
                fireStop();
        }
    }
    // --- the port's side -----------------------------------------------------------
    int inputCount()
    {
        deliver();
        return int(m_input.size());
    }
    int takeByte()
    {
        deliver();
        if (m_input.empty())
            return -1;
        const LineByte b = m_input.front();
        m_input.pop_front();
        // Remembered with its frame for verdictOf. Bytes dropped by clearInput are not, so a frame
        // whose last byte was cleared cannot be matched with an answer.
        m_taken.push_back(b);
        return b.byte;
    }
    QByteArray read(int maxBytes)
    {
        QByteArray out;
        // A maxBytes of zero or less takes everything that has arrived.
        for (int n = 0; maxBytes <= 0 || n < maxBytes; ++n) {
            const int b = takeByte();
            if (b < 0)
                break;
            out.append(char(b));
        }
        return out;
    }
    // Drops what has arrived and nothing else. Bytes still in m_inFlight and frames in m_toSend
    // come later all the same, so the tail of a reply can follow a clear.
    void clearInput()
    {
        deliver();
        if (!m_input.empty()) {
            if (m_logOn) {
                QStringList frames;
                int lastFrame = -2;
                for (const LineByte &b : m_input) {
                    if (b.frame != lastFrame)
                        frames << QStringLiteral("f%1").arg(b.frame);
                    lastFrame = b.frame;
                }
                note(QStringLiteral("    input cleared: %1 bytes (%2)")
                         .arg(m_input.size())
                         .arg(frames.join(u' ')));
            }
            m_input.clear();
        }
    }
    bool write(const QByteArray &bytes);
    // Ends on input, after the time or, when a wake descriptor is set and the script's port
    // watches it, on the stop. A wait of zero is taken as 1 us, so the clock moves unless input is
    // there or a stop ends the wait at once. The latter counts as idle, and a loop that ignores
    // the stop shows up that way.
    bool waitInput(int64_t us)
    {
        ++m_call->waits;
        const int64_t before = now();
        if (!inputCount() && !(m_wakeFd >= 0 && m_script.portWatchesStop && m_stop->requested()))
            advance(now() + std::max<int64_t>(us, 1), true,
                    m_wakeFd >= 0 && m_script.portWatchesStop ? m_stop : nullptr);
        if (now() == before && m_input.empty())
            ++m_call->idleWaits;
        return !m_input.empty();
    }
    // Sleeps through arriving input, which gathers in m_input meanwhile. Only a stop passed in
    // cuts it short, and a pause begun after that stop lets no time pass and counts as idle.
    void pause(int64_t us, const CommStop *stop)
    {
        ++m_call->waits;
        const int64_t before = now();
        if (!(stop && stop->requested()))
            advance(now() + std::max<int64_t>(us, 1), false, stop);
        if (now() == before)
            ++m_call->idleWaits;
    }
    void setWakeDescriptor(int fd) { m_wakeFd = fd; }

    // --- the driver's side ------------------------------------------------------
    void setStop(CommStop *stop) { m_stop = stop; }
    // Must come before the library uses the port for this call. It empties m_taken, so that
    // verdictOf sees this call's bytes alone, and sets the phase whose faults write and lateness
    // go by. Line keeps the pointer and writes through it, so the call must stay where it is in
    // memory while it is current.
    void beginCall(Call *call, const Phase *phase, int callInPhase)
    {
        m_call = call;
        m_phase = phase;
        m_callInPhase = callInPhase;
        m_taken.clear();
        call->startUs = now();
        // Strays drawn for this call come at a moment within it or soon after.
        if (m_draw.chance(phase->stray))
            scheduleStray(now() + int64_t(m_draw.range(0, 3) * double(m_timeOutUs)));
    }
    void stopAt(int64_t us) { m_stopAtUs = us; }
    void cancelStop() { m_stopAtUs = never; }
    // Time between calls: frames still arrive and gather in the input, where the next call finds
    // them.
    void idle(int64_t us) { advance(now() + us, false, nullptr); }
    Verdict verdictOf(const QString &reply, int *frame) const;

    void note(const QString &text)
    {
        if (m_logOn)
            m_log
                << QStringLiteral("%1 ms  %2").arg(double(now() - m_originUs) / 1000.0, 10, 'f', 3).arg(text);
    }
    bool logging() const { return m_logOn; }
    void setOrigin() { m_originUs = now(); }
    QStringList takeLog() { return std::move(m_log); }

    const std::vector<Request> &requests() const { return m_requests; }
    // The frames that answer request `number` (its replies, spoilt or not, and copies).
    const std::vector<int> &framesFor(int number) const { return m_framesByRequest[size_t(number)]; }
    const std::vector<Frame> &frames() const { return m_frames; }
    int64_t charUs() const { return m_charUs; }
    int64_t timeOutUs() const { return m_timeOutUs; }

    // What the record says up to `atUs`.
    // Whether any frame has come whole on the line by atUs.
    bool anyFrameBy(int64_t atUs) const { return m_firstFrameUs >= 0 && m_firstFrameUs <= atUs; }
    // startFrame enters a frame's completion when the frame starts, ahead of the clock; asking by
    // time leaves out what had not yet happened. The entries are in order of time, since frames
    // complete one after another, so a binary search counts them.
    int changesBy(int64_t atUs) const
    {
        return int(std::upper_bound(m_changes.begin(), m_changes.end(), atUs) - m_changes.begin());
    }
    // A contract broken exactly at atUs counts as broken.
    bool contractIntactAt(int64_t atUs) const { return m_contractBrokenUs > atUs; }
    int64_t contractBrokenUs() const { return m_contractBrokenUs; }
    int64_t lastDisturbanceBy(int64_t atUs) const
    {
        auto it = std::upper_bound(m_disturbances.begin(), m_disturbances.end(), atUs);
        return it == m_disturbances.begin() ? -1 : *std::prev(it);
    }
    // The longest time from a try's sending to the end of its reply, copies left out; zero while
    // no reply has come. Stopping at the first later entry relies on the entries being in order of
    // completion.
    int64_t slowestReplyBy(int64_t atUs) const
    {
        int64_t worst = 0;
        for (auto it = m_lateness.begin(); it != m_lateness.end() && it->first <= atUs; ++it)
            worst = std::max(worst, it->second);
        return worst;
    }
    // Whether bytes of frames other than `except` came between fromUs and toUs.
    bool foreignBytes(int except, int64_t fromUs, int64_t toUs) const
    {
        // Goes back from the newest frame. Frames are stored in the order they were planned, not
        // sent, so one that ended before the span does not prove the rest did; the margin of 40
        // time-outs allows for long planned delays before the search gives up.
        for (auto it = m_frames.rbegin(); it != m_frames.rend(); ++it) {
            if (it->firstUs < 0 || it->id == except)
                continue;
            if (it->completeUs < fromUs - 40 * m_timeOutUs)
                break;
            // A frame complete as the span begins (the reply that ended the call before)
            // was taken already.
            if (it->firstUs <= toUs && it->completeUs > fromUs)
                return true;
        }
        return false;
    }
    void openedPort(double strayAfter)
    {
        // A negative strayAfter means no stray.
        note(QStringLiteral("port opened"));
        if (strayAfter >= 0)
            scheduleStray(now() + int64_t(strayAfter * double(m_timeOutUs)));
    }

private:
    // Brings the line up to the present. Frames are started before bytes are moved because a frame
    // just started may have bytes due already: with Pacing::AtOnce all of it arrives at its start.
    void deliver()
    {
        // Frames start when the controller's transmitter is free.
        while (!m_toSend.empty() && std::max(m_toSend.begin()->first, m_busyUntilUs) <= now())
            startFrame();
        while (!m_inFlight.empty() && m_inFlight.front().at <= now()) {
            m_input.push_back(m_inFlight.front());
            m_inFlight.pop_front();
        }
    }
    // The nearest of the stop, the next byte and the start of the first planned frame, which has
    // to wait for the transmitter as well; never when nothing is planned.
    int64_t nextEvent() const
    {
        int64_t next = m_stopAtUs;
        if (!m_inFlight.empty())
            next = std::min(next, m_inFlight.front().at);
        if (!m_toSend.empty())
            next = std::min(next, std::max(m_toSend.begin()->first, m_busyUntilUs));
        return next;
    }
    void fireStop()
    {
        // Cleared first, so the stop goes off once and advance does not find it due again in its
        // next round.
        m_stopAtUs = never;
        if (m_call)
            m_call->stopAtUs = now();
        // Booked as a disturbance, which gives the library recoveryReads calls before the pace of
        // a healthy line is asked of it again.
        m_disturbances.push_back(now());
        note(QStringLiteral("    operator's stop"));
        if (m_stop)
            m_stop->request();
    }
    void startFrame();
    // Files a frame to be sent. Its id is its place in m_frames, so entries must never be removed
    // or moved. Frames planned for the same moment leave in the order they were filed, as a
    // multimap keeps equal keys in order of insertion; write relies on that to put junk ahead of a
    // reply.
    int schedule(Frame f)
    {
        f.id = int(m_frames.size());
        m_toSend.emplace(f.wantStartUs, f.id);
        if (f.answers >= 0)
            m_framesByRequest[size_t(f.answers)].push_back(f.id);
        m_frames.push_back(std::move(f));
        return m_frames.back().id;
    }
    void scheduleStray(int64_t atUs);
    Request parse(const QByteArray &bytes) const;
    QByteArray replyTo(const Request &r, int value, bool wrongData) const;
    QByteArray readReplyFrame(Framing framing, int stationNo, int value, const QByteArray &item) const;
    QString textOf(const QByteArray &bytes) const;
    QByteArray spoilCheck(const QByteArray &frame) const;
    QByteArray refusalTo(const Request &r) const;
    int64_t wireUs(int chars) const { return m_charUs * chars; }
    // Whether characters take their time on the wire: both ways with Line and Jitter, replies
    // alone with ReplyOnly, neither with AtOnce.
    bool paced(bool request) const
    {
        return m_script.pacing == Pacing::Line || m_script.pacing == Pacing::Jitter ||
               (!request && m_script.pacing == Pacing::ReplyOnly);
    }
    double lateness();
    QString describeRequest(const Request &r) const;

    const Script &m_script;
    Draw m_draw;
    bool m_logOn;
    QStringList m_log;
    int64_t m_originUs = 0;
    int64_t m_charUs;
    int64_t m_timeOutUs;
    CommStop *m_stop = nullptr;
    int m_wakeFd = -1;
    int64_t m_stopAtUs = never;
    Call *m_call = nullptr;
    const Phase *m_phase = nullptr;
    int m_callInPhase = 0;
    // Each reply, stray and other station's frame takes the next number as its value, so two reads
    // of the same register get different answers and a stale one shows. The mask to 16 bits makes
    // values repeat after 65536 of them.
    int m_nextValue = 0x1000;

    std::vector<Request> m_requests;
    std::vector<Frame> m_frames;
    std::vector<std::vector<int>> m_framesByRequest;
    // Planned frames not yet started: wanted start, then the frame's id.
    std::multimap<int64_t, int> m_toSend;
    // When the last started frame ends. No frame starts before it, so frames do not overlap on the
    // line.
    int64_t m_busyUntilUs = 0;
    int64_t m_queueFreeUs = 0; // a queueing controller's next reply counts its delay from then
    // Bytes of started frames in order of arrival; deliver moves them to m_input when their moment
    // comes.
    std::deque<LineByte> m_inFlight;
    std::deque<LineByte> m_input;
    std::vector<LineByte> m_taken; // this call's

    // The record the invariants read, by the time each entry came about.
    std::vector<int64_t> m_changes;
    std::vector<int64_t> m_disturbances;
    std::vector<std::pair<int64_t, int64_t>> m_lateness; // completion, reply's lateness after its try
    // When the first frame that broke the contract came whole: a stray, a copy, or a reply more
    // than two time-outs after its try. Once set it can only move earlier, so a broken contract
    // stays broken for the rest of the run.
    int64_t m_contractBrokenUs = never;
    int64_t m_slowestUs = 0;
    int m_framesDone = 0;
    // Far enough below zero for the first copy to count as more than 32 frames after the last one,
    // and so as a change in the line.
    int m_lastCopyFrame = -1000;
    int64_t m_firstFrameUs = -1;
    int64_t m_slowestCopyUs = 0;
};

QString Line::describeRequest(const Request &r) const
{
    QString what;
    switch (r.command) {
    case 3:
    case 'R':
    case ' ':
        what = QStringLiteral("read reg %1").arg(r.reg);
        break;
    case 6:
    case 'W':
        what = QStringLiteral("write reg %1 = %2").arg(r.reg).arg(r.value, 4, 16, QLatin1Char('0'));
        break;
    case 0x10:
        what = QStringLiteral("write 10h reg %1 = %2").arg(r.reg).arg(r.value, 4, 16, QLatin1Char('0'));
        break;
    default:
        what = QStringLiteral("native '%1' %2 %3")
                   .arg(QLatin1Char(r.command))
                   .arg(QString::fromLatin1(r.item))
                   .arg(QString::fromLatin1(r.data));
    }
    return what;
}

// Tells the framing from the first byte and not from the script, since brackets send native
// requests on lines of another framing. A Modbus RTU request to station 2 would begin with the
// same byte as STX and be read as native; the calls made here go to stations 1 and 3 to 8.
Request Line::parse(const QByteArray &f) const
{
    Request r;
    r.bytes = f;
    uint32_t v = 0;
    if (f.startsWith(':')) {
        r.framing = Framing::ModbusAscii;
        if (!f.endsWith("\r\n") || f.size() < 9)
            return r;
        // Taking off 5 leaves out the colon, two check digits, CR and LF. The read
        // ":010300010001FA" with its line end has 17 characters, which leaves 12 digits or 6
        // bytes; their sum is 6 and the check FA.
        const QByteArray body = QByteArray::fromHex(f.mid(1, f.size() - 5));
        if (!vq7rsim::parseHex(f.mid(f.size() - 4, 2), &v) || vq7rsim::modbusLrc(body) != v ||
            body.size() < 6)
            return r;
        r.stationNo = uint8_t(body.at(0));
        r.command = body.at(1);
        r.reg = uint8_t(body.at(2)) << 8 | uint8_t(body.at(3));
        const int word = uint8_t(body.at(4)) << 8 | uint8_t(body.at(5));
        // The second word is a count in a read and the value in a 06h write. A 10h write has count
        // and byte count first, so its data sits in bytes 7 and 8.
        if (r.command == 3)
            r.count = word;
        else if (r.command == 6)
            r.value = word;
        else if (r.command == 0x10 && body.size() >= 9)
            r.value = uint8_t(body.at(7)) << 8 | uint8_t(body.at(8));
        r.valid = true;
    } else if (f.startsWith('%')) {
        r.framing = Framing::Trivolan;
        // "%" station "#" command "D" "D" item (two words of five digits) data BCC CR
        if (!f.endsWith('\r') || f.size() < 20 || f.at(3) != '#')
            return r;
        if (!vq7rsim::parseHex(f.mid(f.size() - 3, 2), &v) || vq7rsim::trivolanBcc(f.left(f.size() - 3)) != v)
            return r;
        r.stationNo = f.mid(1, 2).toInt();
        r.command = f.at(4);
        r.item = f.mid(7, 10);
        // Undoes the word number makeCall sends: 00102 gives (102 - 100) / 2, register 1, and the
        // unlock's 00100 gives register 0.
        r.reg = (r.item.left(5).toInt() - 100) / 2;
        // A read has exactly 20 characters and so no data. A write's four digits come low byte
        // first: "3412" parses as 0x3412 and the swap below makes 0x1234 of it.
        const QByteArray data = f.mid(17, f.size() - 20);
        if (r.command == 'W' && data.size() == 4 && vq7rsim::parseHex(data, &v))
            r.value = int((v & 0xFF) << 8 | (v >> 8));
        r.valid = true;
    } else if (f.startsWith(STX)) {
        r.framing = Framing::Native;
        if (!f.endsWith(ETX) || f.size() < 11)
            return r;
        if (!vq7rsim::parseHex(f.mid(f.size() - 3, 2), &v) || vq7rsim::nativeSum(f.mid(1, f.size() - 4)) != v)
            return r;
        // The station travels as the character 32 above its number: '!' is station 1.
        r.stationNo = uint8_t(f.at(1)) - 32;
        r.sub = f.mid(2, 1);
        r.command = f.at(3);
        r.item = f.mid(4, 4);
        r.data = f.mid(8, f.size() - 11);
        // For a special item this is the item read as hexadecimal, such as 0xFC30, and not one of
        // the numbers in registers. A phase's silent registers therefore do not silence special
        // items.
        r.reg = vq7rsim::parseHex(r.item, &v) ? int(v) : -1;
        if (r.command == 'q' && vq7rsim::parseHex(r.data, &v))
            r.value = int(v);
        r.valid = true;
    } else {
        r.framing = Framing::ModbusRtu;
        // Reads and 06h writes have 8 bytes. The longer 10h write is not understood here;
        // runScript draws it on Modbus ASCII lines alone.
        if (f.size() != 8)
            return r;
        const uint16_t crc = vq7rsim::modbusCrc(f.left(6));
        if (uint8_t(f.at(6)) != (crc & 0xFF) || uint8_t(f.at(7)) != (crc >> 8))
            return r;
        r.stationNo = uint8_t(f.at(0));
        r.command = f.at(1);
        r.reg = uint8_t(f.at(2)) << 8 | uint8_t(f.at(3));
        const int word = uint8_t(f.at(4)) << 8 | uint8_t(f.at(5));
        if (r.command == 3)
            r.count = word;
        else
            r.value = word;
        r.valid = true;
    }
    return r;
}

// Builds a read reply with a correct check and no request to go by, for strays and for the other
// station. Item serves native frames only: four digits of item and, if there is a fifth character,
// the command to name, otherwise a space.
QByteArray Line::readReplyFrame(Framing framing, int stationNo, int value, const QByteArray &item) const
{
    switch (framing) {
    case Framing::ModbusAscii:
    case Framing::ModbusRtu: {
        QByteArray pdu;
        pdu.append(char(stationNo)).append(char(3)).append(char(2));
        pdu.append(char(value >> 8)).append(char(value & 0xFF));
        if (framing == Framing::ModbusAscii)
            return ":" + pdu.toHex().toUpper() + hex2(vq7rsim::modbusLrc(pdu)) + "\r\n";
        const uint16_t crc = vq7rsim::modbusCrc(pdu);
        return pdu.append(char(crc & 0xFF)).append(char(crc >> 8));
    }
    case Framing::Trivolan: {
        // The low byte goes first: the value 0x1234 is sent as "3412".
        const QByteArray out = "%" + QByteArray::number(stationNo).rightJustified(2, '0') + "$RD" +
                               hex2(value & 0xFF) + hex2(value >> 8);
        return out + hex2(vq7rsim::trivolanBcc(out)) + "\r";
    }
    case Framing::Native: {
        const QByteArray body = QByteArray(1, char(32 + stationNo)) + " " +
                                QByteArray(1, item.size() > 4 ? item.at(4) : ' ') + item.left(4) +
                                hex4(value);
        return QByteArray(1, ACK) + body + hex2(vq7rsim::nativeSum(body)) + QByteArray(1, ETX);
    }
    }
    return {};
}

// The answer to r, with a correct check even when wrongData is set, so that other data can be
// found only by comparing it with what was written. In a read value is the register's content; in
// a native write only its lowest bit counts, to choose between two kinds of wrong data.
QByteArray Line::replyTo(const Request &r, int value, bool wrongData) const
{
    switch (r.framing) {
    case Framing::ModbusAscii:
    case Framing::ModbusRtu: {
        QByteArray pdu;
        pdu.append(char(r.stationNo)).append(r.command);
        if (r.command == 3) {
            pdu.append(char(2)).append(char(value >> 8)).append(char(value & 0xFF));
        } else if (r.command == 6) {
            // Flips the lowest bit of both bytes: a written 0x1234 is echoed as 0x1335, so neither
            // byte agrees.
            const int echoed = wrongData ? r.value ^ 0x0101 : r.value;
            pdu.append(char(r.reg >> 8))
                .append(char(r.reg & 0xFF))
                .append(char(echoed >> 8))
                .append(char(echoed & 0xFF));
        } else {
            // A 10h reply names the register and how many were written, not the value, so the
            // count is the thing to falsify: 2 where 1 was written.
            pdu.append(char(r.reg >> 8))
                .append(char(r.reg & 0xFF))
                .append(char(0))
                .append(char(wrongData ? 2 : 1));
        }
        if (r.framing == Framing::ModbusAscii)
            return ":" + pdu.toHex().toUpper() + hex2(vq7rsim::modbusLrc(pdu)) + "\r\n";
        const uint16_t crc = vq7rsim::modbusCrc(pdu);
        return pdu.append(char(crc & 0xFF)).append(char(crc >> 8));
    }
    case Framing::Trivolan: {
        const QByteArray st = QByteArray::number(r.stationNo).rightJustified(2, '0');
        const QByteArray out =
            r.command == 'W' ? "%" + st + "$WD" : "%" + st + "$RD" + hex2(value & 0xFF) + hex2(value >> 8);
        return out + hex2(vq7rsim::trivolanBcc(out)) + "\r";
    }
    case Framing::Native: {
        QByteArray body = QByteArray(1, char(32 + r.stationNo)) + r.sub + QByteArray(1, r.command) + r.item;
        if (r.command == 'q')
            // Three or five digits of something else: not what was written.
            body += wrongData ? (value % 2 ? hex4(r.value ^ 0x1111).left(3) : hex4(r.value ^ 0x2222) + "0")
                              : r.data;
        else
            body += hex4(value);
        return QByteArray(1, ACK) + body + hex2(vq7rsim::nativeSum(body)) + QByteArray(1, ETX);
    }
    }
    return {};
}

// A well-formed no: in Modbus the function with its top bit set (03h becomes 83h) and code 2, in
// Trivolan "!" in place of "$", in native framing character 21 in place of ACK. Since it answers
// the request, the verdict counts it as the call's own.
QByteArray Line::refusalTo(const Request &r) const
{
    switch (r.framing) {
    case Framing::ModbusAscii:
    case Framing::ModbusRtu: {
        QByteArray pdu;
        pdu.append(char(r.stationNo)).append(char(uint8_t(r.command) | 0x80)).append(char(2));
        if (r.framing == Framing::ModbusAscii)
            return ":" + pdu.toHex().toUpper() + hex2(vq7rsim::modbusLrc(pdu)) + "\r\n";
        const uint16_t crc = vq7rsim::modbusCrc(pdu);
        return pdu.append(char(crc & 0xFF)).append(char(crc >> 8));
    }
    case Framing::Trivolan: {
        const QByteArray out = "%" + QByteArray::number(r.stationNo).rightJustified(2, '0') + "!60";
        return out + hex2(vq7rsim::trivolanBcc(out)) + "\r";
    }
    case Framing::Native: {
        const QByteArray body =
            QByteArray(1, char(32 + r.stationNo)) + r.sub + QByteArray(1, r.command) + r.item;
        return QByteArray(1, char(21)) + body + hex2(vq7rsim::nativeSum(body)) + QByteArray(1, ETX);
    }
    }
    return {};
}

// Spoils the check and nothing else: length, terminator and content stay as they were, so the
// frame still comes whole and has a text.
QByteArray Line::spoilCheck(const QByteArray &frame) const
{
    QByteArray out = frame;
    // The frame's own first byte is looked at too, because a bracket's native replies travel on a
    // line whose script names another framing.
    switch (m_script.framing == Framing::Native || frame.startsWith(ACK) || frame.startsWith(char(21))
                ? Framing::Native
            : frame.startsWith(':') ? Framing::ModbusAscii
            : frame.startsWith('%') ? Framing::Trivolan
                                    : Framing::ModbusRtu) {
    case Framing::ModbusRtu:
        out[out.size() - 2] = char(uint8_t(out.at(out.size() - 2)) ^ 0xFF);
        break;
    case Framing::ModbusAscii: {
        // The last four characters are two check digits, CR and LF; the second digit is the one
        // changed. '0' becomes '1' and anything else '0', so the digit always differs and is still
        // hexadecimal.
        const qsizetype at = out.size() - 4;
        out[at + 1] = out.at(at + 1) == '0' ? '1' : '0';
        break;
    }
    default: {
        // One terminator here, so the second check digit is the last character but one.
        const qsizetype at = out.size() - 2;
        out[at] = out.at(at) == '0' ? '1' : '0';
        break;
    }
    }
    return out;
}

// The text must equal what RWcomm returns to the character, since verdictOf finds frames by
// comparing texts.
QString Line::textOf(const QByteArray &bytes) const
{
    if (bytes.isEmpty() || bytes.startsWith(':') || bytes.startsWith('%') || bytes.startsWith(ACK) ||
        bytes.startsWith(char(21)))
        return QString::fromLatin1(bytes);
    // Modbus RTU: as the library hands it out, ":" and hexadecimal digits without the CRC.
    QString text = QStringLiteral(":") + QString::fromLatin1(bytes.left(bytes.size() - 2).toHex().toUpper());
    // Station 1 answering 0x1000 gives ":0103021000", two characters 255, CR and LF.
    return text + QChar(char16_t(255)) + QChar(char16_t(255)) + QChar(CR) + QChar(LF);
}

// The controller's extra delay for one try, in time-outs. Jittered draws anew for each try; the
// tries of one call share the same step of a drift.
double Line::lateness()
{
    const Phase &p = *m_phase;
    switch (p.late) {
    case Phase::Prompt:
        return 0;
    case Phase::Fixed:
        return p.lateFrom;
    case Phase::Drifting:
        // Drifting from 0 to 4 over 5 calls, the third call (index 2) is 0 + 4 * 2 / 4 = 2
        // time-outs late. The max keeps a phase of one call from dividing by zero. With lateTo
        // below lateFrom the delay shrinks from call to call.
        return p.lateFrom +
               (p.lateTo - p.lateFrom) * double(m_callInPhase) / double(std::max(1, p.calls - 1));
    case Phase::Jittered:
        return m_draw.range(p.lateFrom, p.lateTo);
    }
    return 0;
}

// A well-formed reply from station 1 that nobody asked for. Its answers stays -1, so verdictOf
// calls it wrong even when its register happens to be the one being read.
void Line::scheduleStray(int64_t atUs)
{
    Frame f;
    f.kind = Kind::Stray;
    f.value = m_nextValue++ & 0xFFFF;
    const int reg = registers[m_draw.below(6)];
    QByteArray item = hex4(reg);
    if (m_script.framing == Framing::Native)
        item += ' ';
    // A Trivolan write reply carries no data, so a stray of this form has the same bytes as a true
    // confirmation of a write.
    if (m_script.framing == Framing::Trivolan && m_draw.chance(0.3)) {
        const QByteArray out = "%01$WD";
        f.bytes = out + hex2(vq7rsim::trivolanBcc(out)) + "\r";
    } else {
        f.bytes = readReplyFrame(m_script.framing, station, f.value, item);
    }
    f.text = textOf(f.bytes);
    f.wantStartUs = atUs;
    const int id = schedule(std::move(f));
    note(QStringLiteral("    f%1 stray planned at +%2 ms")
             .arg(id)
             .arg(double(atUs - now()) / 1000.0, 0, 'f', 3));
}

// Takes one whole request and settles at once all the controller will do about it; the frames only
// come out as the clock moves. True is returned for unreadable and unanswered requests too, as the
// port did take the bytes. The draws below come in a fixed order, and moving, adding or dropping
// one changes what a seed gives.
bool Line::write(const QByteArray &bytes)
{
    Request r = parse(bytes);
    r.number = int(m_requests.size());
    r.call = m_call ? m_call->index : -1;
    r.tryIndex = m_call ? int(m_call->requests.size()) : 0;
    r.sentUs = now();
    // A paced request of 17 characters at 9600 baud arrives 17 * 1041 = 17697 us after it was
    // sent.
    r.arrivedUs = now() + (paced(true) ? wireUs(int(bytes.size())) : 0);
    if (m_call)
        m_call->requests.push_back(r.number);
    // Both lists grow together and before the first return, so framesFor works for a request
    // nobody answers and schedule finds a place for the frames of the others.
    m_requests.push_back(r);
    m_framesByRequest.emplace_back();
    note(QStringLiteral("    #%1 sent: %2 (call %3 try %4)")
             .arg(r.number)
             .arg(r.valid ? describeRequest(r) : QStringLiteral("a request the controller cannot read"))
             .arg(r.call)
             .arg(r.tryIndex + 1));
    if (!r.valid || !m_phase)
        return true;
    const Phase &p = *m_phase;
    if (m_script.strayAfterRequest == r.number)
        scheduleStray(r.sentUs + int64_t(m_script.strayDelay * double(m_timeOutUs)));
    // No disturbance is booked here, as silence is the normal answer of a station that is not on
    // the line. Probes therefore do not excuse a slow call afterwards.
    if (r.stationNo != station) {
        note(QStringLiteral("    #%1 is for station %2: nobody answers").arg(r.number).arg(r.stationNo));
        return true;
    }
    // An accepted relock is not answered.
    if (r.framing == Framing::Native && r.command == 'P')
        return true;
    const bool silentRegister =
        std::find(p.silentRegisters.begin(), p.silentRegisters.end(), r.reg) != p.silentRegisters.end();
    // Busy means that a frame is still on the line when the request arrives, or that a planned one
    // waits to start; strays and copies count as well.
    if (p.busyIgnores && (m_busyUntilUs > r.arrivedUs || !m_toSend.empty())) {
        m_disturbances.push_back(now());
        note(QStringLiteral("    #%1 unheard: the controller is busy with a reply").arg(r.number));
        return true;
    }
    // The draw stands first in the condition, so it is made for a silent register too and the
    // draws that follow keep their places.
    if (m_draw.chance(p.silent) || silentRegister) {
        m_disturbances.push_back(now());
        note(QStringLiteral("    #%1 left unanswered").arg(r.number));
        return true;
    }
    const double late = lateness();
    const int64_t lateUs = int64_t(late * double(m_timeOutUs));
    // A Trivolan write's reply carries no data: there is no other data to answer it with
    // (the draw is kept, so that a seed's run stays what it was).
    const bool otherDataDrawn = r.isWrite() && m_draw.chance(p.wrongEcho);
    const bool wrongEcho = otherDataDrawn && !(r.framing == Framing::Trivolan && r.command == 'W');
    const int value = m_nextValue++ & 0xFFFF;
    // A write drawn for other data is not refused as well, not even on Trivolan, where the data
    // could not be changed.
    const bool refused = !otherDataDrawn && m_draw.chance(p.refuse);
    const QByteArray reply = refused ? refusalTo(r) : replyTo(r, value, wrongEcho);
    // A queueing controller counts its delay from the end of its last reply. With a delay of 50
    // ms, a request arriving at 10 ms and the queue free at 80 ms, the reply starts at 130 ms;
    // without queueing at 60 ms.
    int64_t startUs = (p.queues ? std::max(r.arrivedUs, m_queueFreeUs) : r.arrivedUs) + lateUs +
                      (m_script.turnaroundMaxUs > 0 ? m_draw.below(m_script.turnaroundMaxUs) : 0);
    if (p.queues)
        m_queueFreeUs = startUs + m_charUs * int64_t(reply.size());
    // Junk and the other station's reply are planned for the reply's own start and filed before
    // it, so they go out first and the busy transmitter pushes the reply back behind them.
    if (m_draw.chance(p.junk)) {
        Frame j;
        j.kind = Kind::Junk;
        j.bytes = m_script.framing == Framing::ModbusRtu ? QByteArray("\x7E\x7E") : QByteArray("~~");
        j.wantStartUs = startUs;
        schedule(std::move(j));
    }
    if (m_draw.chance(p.otherStation)) {
        Frame o;
        o.kind = Kind::OtherStation;
        o.value = m_nextValue++ & 0xFFFF;
        QByteArray item = hex4(r.reg);
        if (r.framing == Framing::Native)
            item += r.command;
        // The same form and register as the true reply would have; the station number and the
        // value tell the two apart.
        o.bytes = readReplyFrame(r.framing, otherStation, o.value, item);
        o.text = textOf(o.bytes);
        o.wantStartUs = startUs;
        schedule(std::move(o));
    }
    Frame f;
    f.kind = wrongEcho ? Kind::WrongEcho : Kind::Reply;
    f.answers = r.number;
    // A refusal has no value; -1 keeps it out of the log.
    f.value = refused ? -1 : r.isWrite() ? r.value : value;
    f.bytes = reply;
    // A reply has a bad check or is cut, not both: the cut is drawn only when the check was left
    // alone. The part that remains of a cut reply gets no text, as the library cannot have it
    // whole.
    if (m_draw.chance(p.badCheck)) {
        f.kind = Kind::BadCheck;
        f.bytes = spoilCheck(reply);
    } else if (m_draw.chance(p.cut)) {
        f.kind = Kind::Cut;
        f.bytes = reply.left(reply.size() / 2);
    }
    if (f.kind != Kind::Cut)
        f.text = textOf(f.bytes);
    f.wantStartUs = startUs;
    const int id = schedule(f);
    note(QStringLiteral("    f%1 %2 to #%3 planned %4 time-outs late")
             .arg(id)
             .arg(kindName(f.kind))
             .arg(r.number)
             .arg(late, 0, 'f', 2));
    // The copy repeats the reply as it was before spoiling, so after a cut reply or a bad check a
    // whole one may still come. Its delay counts from the reply's planned start.
    if (m_draw.chance(p.copy)) {
        Frame c;
        c.kind = Kind::Copy;
        c.answers = r.number;
        c.copyOf = id;
        c.value = f.value;
        c.bytes = reply;
        c.text = textOf(reply);
        c.wantStartUs = startUs + int64_t(m_draw.range(p.copyFrom, p.copyTo) * double(m_timeOutUs));
        const int copyId = schedule(std::move(c));
        note(QStringLiteral("    f%1 copy of f%2 planned").arg(copyId).arg(id));
    }
    return true;
}

// Lays out the first planned frame as timed bytes and enters in the record what it means for the
// line. The entries carry the moment the frame is complete, which may lie ahead of the clock, so
// the checks have to ask for them by time.
void Line::startFrame()
{
    const auto first = m_toSend.begin();
    Frame &f = m_frames[size_t(first->second)];
    const int64_t startUs = std::max(first->first, m_busyUntilUs);
    m_toSend.erase(first);
    const bool pace = paced(false);
    int64_t t = startUs;
    const int n = int(f.bytes.size());
    int chunkLeft = 0;
    for (int i = 0; i < n; ++i) {
        if (m_script.pacing == Pacing::Jitter) {
            if (chunkLeft == 0) {
                chunkLeft = 1 + m_draw.below(std::max(1, int(m_script.jitter)));
                // A chunk waits 0.2 to 1.6 times its own line time and then arrives in one go.
                // Four characters at 9600 baud take 4164 us on the line, so they come together 832
                // to 6662 us after the chunk before.
                t += int64_t(double(chunkLeft * m_charUs) * m_draw.range(0.2, 1.6));
            }
            --chunkLeft;
        } else if (pace) {
            t += m_charUs;
        }
        const bool last = i == n - 1 && !f.text.isEmpty();
        m_inFlight.push_back(LineByte{t, uint8_t(f.bytes.at(i)), f.id, last});
    }
    // This frame's bytes are the last n in the queue, so its first one is found n from the end.
    // That holds because deliver takes nothing out until the whole frame is in.
    f.firstUs = n ? m_inFlight[m_inFlight.size() - size_t(n)].at : t;
    f.completeUs = t;
    m_busyUntilUs = t;
    ++m_framesDone;
    if (m_firstFrameUs < 0)
        m_firstFrameUs = f.completeUs;

    // The record: what this frame changes in how the line behaves.
    bool disturbance = f.kind != Kind::Reply;
    // Cut replies, bad checks, junk and another station's frames disturb the line but keep the
    // contract: the library must not take a wrong frame in spite of them. Strays and copies break
    // it.
    bool breaksContract = f.kind == Kind::Stray || f.kind == Kind::Copy;
    bool change = f.kind == Kind::Stray;
    if (f.kind == Kind::Copy) {
        // Copies begin, or one comes later after its request than any before it.
        const int64_t after = f.completeUs - m_requests[size_t(f.answers)].sentUs;
        // A copy is a change when none came in the last 32 frames, or when it lags its request by
        // more than those before it. Copies 150, 140 and 180 ms after their requests, close
        // together, make two changes, the first and the third. The test must stand before the two
        // lines that update what it compares with.
        change = m_framesDone - m_lastCopyFrame > 32 || after > m_slowestCopyUs;
        m_slowestCopyUs = m_framesDone - m_lastCopyFrame > 32 ? after : std::max(m_slowestCopyUs, after);
        m_lastCopyFrame = m_framesDone;
    }
    QString lateText;
    if (f.answers >= 0 && f.kind != Kind::Copy) {
        const Request &r = m_requests[size_t(f.answers)];
        const int64_t late = f.completeUs - r.sentUs;
        lateText =
            QStringLiteral(", %1 time-outs after its try").arg(double(late) / double(m_timeOutUs), 0, 'f', 2);
        // From 1 ms short of the time-out on, a reply counts as a disturbance, since the library
        // may have given up on that try. With a time-out of 100 ms a reply at 99.5 ms disturbs and
        // one at 205 ms breaks the contract too.
        if (late > m_timeOutUs - 1000)
            disturbance = true;
        if (late > 2 * m_timeOutUs) {
            breaksContract = true;
            // Only a new worst is a change: after 205 ms a reply at 250 ms is one, a later one at
            // 230 ms is not. The comparison therefore comes before m_slowestUs is raised.
            if (late > m_slowestUs)
                change = true;
        }
        m_slowestUs = std::max(m_slowestUs, late);
        m_lateness.emplace_back(f.completeUs, late);
    }
    if (disturbance)
        m_disturbances.push_back(f.completeUs);
    if (breaksContract)
        m_contractBrokenUs = std::min(m_contractBrokenUs, f.completeUs);
    if (change)
        m_changes.push_back(f.completeUs);
    if (m_logOn) {
        QString owner;
        if (f.kind == Kind::Copy)
            owner = QStringLiteral(" of f%1 (#%2)").arg(f.copyOf).arg(f.answers);
        else if (f.answers >= 0)
            owner = QStringLiteral(" to #%1").arg(f.answers);
        const QString value =
            f.value >= 0 ? QStringLiteral(" [%1]").arg(f.value, 4, 16, QLatin1Char('0')) : QString();
        m_log << QStringLiteral("%1 ms      f%2 %3%4%5 on the line until %6 ms%7%8")
                     .arg(double(startUs - m_originUs) / 1000.0, 10, 'f', 3)
                     .arg(f.id)
                     .arg(kindName(f.kind))
                     .arg(owner, value)
                     .arg(double(f.completeUs - m_originUs) / 1000.0, 0, 'f', 3)
                     .arg(lateText)
                     .arg(change ? QStringLiteral(" (a change in the line)") : QString());
    }
}

Verdict Line::verdictOf(const QString &reply, int *frame) const
{
    *frame = -1;
    if (reply.isEmpty())
        return Verdict::None;
    // A lone ESC is how the library reports a reply whose check was wrong.
    if (reply == QString(QChar(STDComm::ESC)))
        return Verdict::BadCheck;
    // Newest first, because texts can be equal: Trivolan write replies carry no data. The last
    // whole frame taken with this text is held to be the one returned. Frames not read to their
    // last byte are passed over.
    for (auto it = m_taken.rbegin(); it != m_taken.rend(); ++it) {
        if (!it->last || it->frame < 0)
            continue;
        const Frame &f = m_frames[size_t(it->frame)];
        if (f.text != reply)
            continue;
        *frame = f.id;
        // A frame is the call's own when it answers one of its tries, not necessarily the latest:
        // the reply to try 1 that comes during try 2 counts.
        const bool ownRequest = f.answers >= 0 && m_requests[size_t(f.answers)].call == m_call->index;
        const bool own = ownRequest && (f.kind == Kind::Reply || f.kind == Kind::Copy);
        return own ? Verdict::Own : Verdict::Wrong;
    }
    return Verdict::Unknown;
}

// ---------------------------------------------------------------- the port

class SimulatedPort : public SerialPortLayer
{
public:
    // The library's view of the line. The port holds little more than open or closed, and time,
    // bytes and waits are Line's; line must outlive the port.
    explicit SimulatedPort(Line *line, bool watchesStop) : m_line(line), m_watchesStop(watchesStop) {}
    void setCommPort(int number) override { m_number = number; }
    int commPort() const override { return m_number; }
    void setSettings(const LineSettings &) override {}
    void setHandshaking(Handshake h) override { m_handshake = h; }
    Handshake handshaking() const override { return m_handshake; }
    bool open() override
    {
        m_open = true;
        return true;
    }
    // Line is not told. Bytes waiting or on their way stay, and can turn up after the port is
    // opened again.
    void close() override { m_open = false; }
    bool isOpen() const override { return m_open; }
    bool vanished() const override { return false; }
    QString errorString() const override { return QString(); }
    bool ctsHolding() const override { return true; }
    intptr_t commId() const override { return 1; }
    int inBufferCount() override { return m_line->inputCount(); }
    int outBufferCount() override { return 0; }
    void clearInput() override { m_line->clearInput(); }
    void clearOutput() override {}
    QByteArray read(int maxBytes) override { return m_line->read(maxBytes); }
    // A closed port refuses the bytes, and the request is not recorded.
    bool write(const QByteArray &bytes) override { return m_open && m_line->write(bytes); }
    int takeByte() override { return m_line->takeByte(); }
    bool waitForInput(int timeoutMs) override { return m_line->waitInput(1000 * int64_t(timeoutMs)); }
    bool waitForInputMicros(int64_t timeoutUs) override { return m_line->waitInput(timeoutUs); }
    // Line only notes that a descriptor is set and does not wait on it. The answer is the script's
    // portWatchesStop, the same flag waitInput goes by.
    bool setWakeDescriptor(int fd) override
    {
        m_line->setWakeDescriptor(fd);
        return m_watchesStop;
    }
    // Output counts as sent at once. The time a request needs on the wire appears in its arrivedUs
    // instead.
    bool waitForOutputDrained(int) override { return true; }
    void pauseMicros(int64_t timeUs, const CommStop *stop) override { m_line->pause(timeUs, stop); }

private:
    Line *m_line;
    bool m_watchesStop;
    int m_number = 0;
    bool m_open = false;
    Handshake m_handshake = NoHandshake;
};

// ---------------------------------------------------------------- the program's side

int protocolOf(Framing f)
{
    switch (f) {
    case Framing::ModbusAscii:
        return STDComm::ModbusAscii;
    case Framing::ModbusRtu:
        return STDComm::ModbusRtu;
    case Framing::Trivolan:
        return STDComm::Trivolan;
    case Framing::Native:
        return STDComm::Native;
    }
    return 0;
}

QString hexText(int v, int digits)
{
    return QStringLiteral("%1").arg(v, digits, 16, QLatin1Char('0')).toUpper();
}

// One call as the program makes it: the buffers cleared, the protocol selected, RWcomm.
QString makeCall(STDComm &comm, const Script &s, const Call &c)
{
    comm.RecvBufClear();
    comm.SendBufClear();
    // The calls of a bracket use the native protocol on whatever line they run. As the protocol is
    // selected in every call, the next ordinary call switches back.
    const bool native = c.op == Op::NativeRead || c.op == Op::NativeWrite || c.op == Op::Relock ||
                        s.framing == Framing::Native;
    comm.setSelectProtocol(int16_t(native ? STDComm::Native : protocolOf(s.framing)));
    const int16_t tries = int16_t(c.tries);
    const int to = c.op == Op::Probe ? c.reg + 2 : station; // probes: stations 3 to 8
    if (native) {
        const QString addr = QString(QChar(char16_t(32 + to)));
        switch (c.op) {
        case Op::Relock:
            return comm.RWcomm(addr, QStringLiteral(" "), QStringLiteral("P"), QStringLiteral("0000"),
                               QStringLiteral("0000"), tries);
        case Op::NativeRead:
            return comm.RWcomm(addr, QStringLiteral(" "), QStringLiteral("a"),
                               QString::fromLatin1(specialItems[c.reg % 4]), QString(), tries);
        case Op::NativeWrite:
        // On a native line an ordinary write goes to a special item as well, with the same
        // command.
        case Op::Write:
            return comm.RWcomm(addr, QStringLiteral(" "), QStringLiteral("q"),
                               QString::fromLatin1(specialItems[c.reg % 4]), hexText(c.value, 4), tries);
        default:
            // Reads and probes share this form; for a probe just the address differs.
            return comm.RWcomm(addr, QStringLiteral(" "), QStringLiteral(" "), hexText(c.reg, 4), QString(),
                               tries);
        }
    }
    if (s.framing == Framing::Trivolan) {
        // Register 1 is word 00102. It is sent twice, "0010200102", as the first and the last word
        // of the range.
        const QString word = c.op == Op::Unlock
                                 ? QStringLiteral("00100")
                                 : QStringLiteral("%1").arg(100 + 2 * c.reg, 5, 10, QLatin1Char('0'));
        // Low byte first: 0x1234 goes as "3412", which parse swaps back.
        const QString data = c.isWrite() ? hexText(c.value & 0xFF, 2) + hexText(c.value >> 8, 2) : QString();
        return comm.RWcomm(QStringLiteral("%1").arg(to, 2, 10, QLatin1Char('0')), QString(),
                           c.isRead() ? QStringLiteral("RD") : QStringLiteral("WD"), word + word, data,
                           tries);
    }
    // Unlock is a plain 06h write here, to register 0, which runScript has set together with its
    // value.
    switch (c.op) {
    case Op::Write:
    case Op::Unlock:
        return comm.RWcomm(QStringLiteral("01"), QString(), QStringLiteral("06"), hexText(c.reg, 4),
                           hexText(c.value, 4), tries);
    case Op::Write10:
        return comm.RWcomm(QStringLiteral("01"), QString(), QStringLiteral("10"),
                           hexText(c.reg, 4) + QStringLiteral("0001"), hexText(c.value, 4), tries);
    default:
        return comm.RWcomm(hexText(to, 2), QString(), QStringLiteral("03"),
                           hexText(c.reg, 4) + QStringLiteral("0001"), QString(), tries);
    }
}

QString opName(const Call &c, Framing framing)
{
    if (framing == Framing::Native && c.op == Op::Write)
        return QStringLiteral("special write %1").arg(QLatin1String(specialItems[c.reg % 4]));
    switch (c.op) {
    case Op::Read:
        return QStringLiteral("read reg %1").arg(c.reg);
    case Op::Write:
        return QStringLiteral("write reg %1").arg(c.reg);
    case Op::Write10:
        return QStringLiteral("write (10h) reg %1").arg(c.reg);
    case Op::Unlock:
        return QStringLiteral("unlock");
    case Op::NativeRead:
        return QStringLiteral("special read %1").arg(QLatin1String(specialItems[c.reg % 4]));
    case Op::NativeWrite:
        return QStringLiteral("special write %1").arg(QLatin1String(specialItems[c.reg % 4]));
    case Op::Relock:
        return QStringLiteral("relock");
    case Op::Probe:
        return QStringLiteral("probe of station %1").arg(c.reg + 2);
    }
    return QString();
}

// Puts the simulated clock in place for one run and takes it away on each way out of runScript,
// the early return for a port that did not open included.
struct ClockScope
{
    ClockScope() { tavrelSetClockSource(&simulatedClock); }
    ~ClockScope() { tavrelSetClockSource(nullptr); }
};

} // namespace

// ---------------------------------------------------------------- scripts

QString framingName(Framing framing)
{
    switch (framing) {
    case Framing::ModbusAscii:
        return QStringLiteral("Modbus ASCII");
    case Framing::ModbusRtu:
        return QStringLiteral("Modbus RTU");
    case Framing::Trivolan:
        return QStringLiteral("Trivolan");
    case Framing::Native:
        return QStringLiteral("native");
    }
    return QString();
}

QString pacingName(Pacing pacing)
{
    switch (pacing) {
    case Pacing::Line:
        return QStringLiteral("paced like the line");
    case Pacing::AtOnce:
        return QStringLiteral("at once");
    case Pacing::Jitter:
        return QStringLiteral("in jittered chunks");
    case Pacing::ReplyOnly:
        return QStringLiteral("replies paced, requests at once");
    }
    return QString();
}

// Whether the phase has no fault at all, which makes runScript hold its calls to the line's own
// pace. Queueing and a reopen without a stray do not count against it. A lateness mode other than
// Prompt does, even with a delay of zero.
bool Phase::healthy() const
{
    return late == Prompt && silent == 0 && silentRegisters.empty() && cut == 0 && badCheck == 0 &&
           junk == 0 && otherStation == 0 && wrongEcho == 0 && copy == 0 && stray == 0 && stop == 0 &&
           refuse == 0 && !busyIgnores && strayAfterOpen < 0;
}

QString Phase::describe() const
{
    QStringList parts;
    switch (late) {
    case Prompt:
        parts << QStringLiteral("prompt");
        break;
    case Fixed:
        parts << QStringLiteral("late %1 time-outs").arg(lateFrom, 0, 'f', 2);
        break;
    case Drifting:
        parts << QStringLiteral("late drifting %1 to %2 time-outs")
                     .arg(lateFrom, 0, 'f', 2)
                     .arg(lateTo, 0, 'f', 2);
        break;
    case Jittered:
        parts << QStringLiteral("late jittered %1 to %2 time-outs")
                     .arg(lateFrom, 0, 'f', 2)
                     .arg(lateTo, 0, 'f', 2);
        break;
    }
    // Shares of zero are left out, so the text names just the faults in play.
    auto share = [&](const char *name, double p) {
        if (p > 0)
            parts << QStringLiteral("%1 %2").arg(QLatin1String(name)).arg(p, 0, 'f', 2);
    };
    share("silent", silent);
    if (!silentRegisters.empty()) {
        QStringList regs;
        for (int r : silentRegisters)
            regs << QString::number(r);
        parts << QStringLiteral("silent registers %1").arg(regs.join(u','));
    }
    share("cut", cut);
    share("bad check", badCheck);
    share("junk", junk);
    share("other station", otherStation);
    share("other data in write replies", wrongEcho);
    share("refusals", refuse);
    if (busyIgnores)
        parts << QStringLiteral("requests unheard while a reply is due");
    if (queues)
        parts << QStringLiteral("requests wait their turn while a reply is due");
    if (copy > 0)
        parts << QStringLiteral("copies %1 after %2 to %3 time-outs")
                     .arg(copy, 0, 'f', 2)
                     .arg(copyFrom, 0, 'f', 2)
                     .arg(copyTo, 0, 'f', 2);
    share("strays", stray);
    share("stops", stop);
    if (reopen)
        parts << (strayAfterOpen >= 0 ? QStringLiteral("port reopened, a stray %1 time-outs later")
                                            .arg(strayAfterOpen, 0, 'f', 2)
                                      : QStringLiteral("port reopened"));
    return QStringLiteral("%1 calls: %2").arg(calls).arg(parts.join(QStringLiteral(", ")));
}

int Script::calls() const
{
    int n = 0;
    for (const Phase &p : phases)
        n += p.calls;
    return n;
}

QString Script::describe() const
{
    QStringList lines;
    lines << QStringLiteral("seed %1, class \"%2\": %3, %4 baud, %5, time-out %6 ms, %7 to %8 tries, writes "
                            "%9, brackets %10")
                 .arg(seed)
                 .arg(kind, framingName(framing))
                 .arg(baud)
                 .arg(pacingName(pacing))
                 .arg(timeOutMs)
                 .arg(triesMin)
                 .arg(triesMax)
                 .arg(writes, 0, 'f', 2)
                 .arg(brackets, 0, 'f', 2);
    if (strayAfterOpen >= 0)
        lines
            << QStringLiteral("  a stray %1 time-outs after the port opened").arg(strayAfterOpen, 0, 'f', 2);
    if (strayAfterRequest >= 0)
        lines << QStringLiteral("  a stray %1 time-outs after request #%2")
                     .arg(strayDelay, 0, 'f', 2)
                     .arg(strayAfterRequest);
    if (!portWatchesStop)
        lines << QStringLiteral("  the port does not wake on the stop");
    if (abortFlag)
        lines << QStringLiteral("  the stop given as a flag (setAbortFlag)");
    if (probes > 0)
        lines << QStringLiteral("  probes of stations not on the line %1").arg(probes, 0, 'f', 2);
    if (nearWrap)
        lines << QStringLiteral("  the millisecond counter wraps within the run");
    if (!eventsCheck)
        lines << QStringLiteral("  events pumped while the library waits (EventsCheck false)");
    if (idleMaxMs > 0)
        lines << QStringLiteral("  up to %1 ms between calls").arg(idleMaxMs);
    if (turnaroundMaxUs > 0)
        lines << QStringLiteral("  the controller turns round in up to %1 ms")
                     .arg(double(turnaroundMaxUs) / 1000.0, 0, 'f', 1);
    for (size_t i = 0; i < phases.size(); ++i)
        lines << QStringLiteral("  phase %1: %2").arg(i).arg(phases[i].describe());
    return lines.join(u'\n');
}

QStringList scriptKinds()
{
    // drawScript compares these texts, so both places must agree. A class it has no branch for
    // gets the mixture of its last else.
    return {QStringLiteral("healthy"),      QStringLiteral("within contract"), QStringLiteral("late"),
            QStringLiteral("strays"),       QStringLiteral("copies"),          QStringLiteral("bad checks"),
            QStringLiteral("paced prompt"), QStringLiteral("writes"),          QStringLiteral("brackets"),
            QStringLiteral("stop"),         QStringLiteral("everything")};
}

QStringList invariantNames()
{
    using namespace invariant;
    return {wrongInContract,     twoWrongInARow, wrongBeyondChanges,   writeNotOwn,
            callTooLong,         healthyPays,    slowAfterDisturbance, promptRefused,
            settleAfterBadCheck, stopNotPrompt,  unknownReply,         spins,
            unansweredTooLong};
}

namespace {

// Delay on top of the wire's time that keeps a reply within two time-outs of its try.
double withinContractLate(const Script &s, Draw &d)
{
    // At 9600 baud 40 characters take 41.7 ms, 0.42 of a time-out of 100 ms, which leaves a delay
    // of 0 to 1.48 time-outs. The limit of 1.9 stays a tenth of a time-out below the two that
    // startFrame tests for.
    const double wire =
        double(40 * 10 * 1000) / double(s.baud) / double(s.timeOutMs); // both frames, generous
    return d.range(0, std::max(0.0, 1.9 - wire));
}

void drawLateness(Phase &p, Draw &d, double maxTimeOuts)
{
    const int mode = d.below(3);
    // Bands: up to one time-out, up to two, up to four, up to seven, up to fifteen.
    const double bands[] = {1, 2, 4, 7, 15};
    // The band is drawn first and the delay within it, so short delays come up as often as long
    // ones. With maxTimeOuts 2 the three widest bands all become 2.
    const double top = std::min(maxTimeOuts, bands[d.below(5)]);
    const double a = d.range(0, top), b = d.range(0, top);
    p.late = mode == 0 ? Phase::Fixed : mode == 1 ? Phase::Drifting : Phase::Jittered;
    // A jitter range must run upwards, so its ends are sorted. A drift keeps them as drawn and may
    // fall as well as rise. Both numbers are drawn in each mode, so the mode does not shift later
    // draws.
    p.lateFrom = p.late == Phase::Jittered ? std::min(a, b) : a;
    p.lateTo = p.late == Phase::Jittered ? std::max(a, b) : b;
}

void drawContractFaults(Phase &p, Draw &d, const Script &s)
{
    // Draws no strays and no copies, and takes delays from withinContractLate. When neither branch
    // of lateness is drawn the phase stays prompt, and the faults below can still come on top.
    if (d.chance(0.6)) {
        p.late = d.chance(0.5) ? Phase::Fixed : Phase::Jittered;
        p.lateFrom = withinContractLate(s, d);
        p.lateTo = std::max(p.lateFrom, withinContractLate(s, d));
    }
    if (d.chance(0.5))
        p.silent = d.range(0, 0.4);
    if (d.chance(0.2))
        p.silentRegisters.push_back(registers[d.below(6)]);
    if (d.chance(0.3))
        p.cut = d.range(0, 0.3);
    if (d.chance(0.3))
        p.badCheck = d.range(0, 0.3);
    if (d.chance(0.3))
        p.junk = d.range(0, 0.3);
    if (d.chance(0.3))
        p.otherStation = d.range(0, 0.3);
}

} // namespace

// The same class and seed give the same script, since everything comes from generators seeded
// here. The order of the draws is part of that: a draw put in between changes the scripts of all
// seeds whose path crosses it.
Script drawScript(const QString &kind, uint32_t seed)
{
    Script s;
    s.seed = seed;
    s.kind = kind;
    Draw d(seed);
    const Framing framings[] = {Framing::ModbusAscii, Framing::ModbusRtu, Framing::Trivolan, Framing::Native};
    // Native is last in the list and left out for brackets, which are about native calls between
    // calls of another framing.
    s.framing = framings[d.below(kind == QLatin1String("brackets") ? 3 : 4)];
    const Pacing pacings[] = {Pacing::Line, Pacing::AtOnce, Pacing::Jitter, Pacing::ReplyOnly};
    s.pacing = kind == QLatin1String("paced prompt") ? Pacing::ReplyOnly : pacings[d.below(4)];
    s.jitter = d.between(1, 8);
    s.baud = d.chance(0.5) ? 9600 : 19200;
    const int timeOuts[] = {100, 100, 200, 300, 400};
    s.timeOutMs = timeOuts[d.below(5)];
    s.triesMin = d.between(1, 3);
    // Drawn from triesMin upwards, so the range cannot be empty.
    s.triesMax = d.between(s.triesMin, 3);
    s.writes = d.chance(0.5) ? d.range(0, 0.3) : 0;
    s.brackets = s.framing != Framing::Native && d.chance(0.3) ? d.range(0, 0.1) : 0;
    s.idleMaxMs = d.chance(0.5) ? d.between(0, 2 * s.timeOutMs) : 0;
    s.portWatchesStop = d.chance(0.7);
    // A controller (or the machine between it and the port) that takes its time to turn
    // round: up to a few milliseconds, up to tens of them behind a virtual port.
    s.turnaroundMaxUs = kind == QLatin1String("paced prompt") ? d.between(0, 40000)
                        : d.chance(0.5)                       ? d.between(0, 3000)
                                                              : 0;

    const int phases = d.between(2, 5);
    for (int i = 0; i < phases; ++i) {
        Phase p;
        p.calls = d.between(10, 60);
        // A healthy phase now and then (always last, often), where the library must be
        // back to the line's pace.
        const bool healthy = kind == QLatin1String("healthy") || kind == QLatin1String("paced prompt") ||
                             (i == phases - 1 ? d.chance(0.6) : d.chance(0.2));
        if (healthy) {
            // The first 16 calls may be spent on recovering; 20 more leave some on which
            // slowAfterDisturbance is really tested.
            if (i == phases - 1)
                p.calls = std::max(p.calls, recoveryReads + 20);
            s.phases.push_back(p);
            continue;
        }
        if (kind == QLatin1String("within contract")) {
            drawContractFaults(p, d, s);
        } else if (kind == QLatin1String("late")) {
            drawLateness(p, d, 15);
            if (d.chance(0.5))
                p.silent = d.range(0, 0.3);
        } else if (kind == QLatin1String("strays")) {
            p.stray = d.range(0.02, 0.3);
            if (d.chance(0.5)) {
                p.late = Phase::Jittered;
                p.lateFrom = 0;
                p.lateTo = withinContractLate(s, d);
            }
        } else if (kind == QLatin1String("copies")) {
            p.copy = d.range(0.05, 1);
            const double a = d.range(0, 15), b = d.range(0, 15);
            // Each end is scaled down by chance on its own, so their order can turn: 10 and 12 may
            // become 10 and 1.2, and are then swapped to 1.2 and 10.
            p.copyFrom = std::min(a, b) * (d.chance(0.5) ? 0.1 : 1);
            p.copyTo = std::max(a, b) * (d.chance(0.5) ? 0.1 : 1);
            if (p.copyTo < p.copyFrom)
                std::swap(p.copyFrom, p.copyTo);
        } else if (kind == QLatin1String("bad checks")) {
            p.badCheck = d.range(0.05, 0.4);
        } else if (kind == QLatin1String("writes")) {
            // Half the time the delays stay within two time-outs, otherwise they may reach
            // fifteen.
            drawLateness(p, d, d.chance(0.5) ? 2 : 15);
            p.wrongEcho = d.chance(0.3) ? d.range(0, 0.3) : 0;
        } else if (kind == QLatin1String("brackets")) {
            drawLateness(p, d, d.chance(0.5) ? 2 : 15);
            if (d.chance(0.3))
                p.silent = d.range(0, 0.3);
        } else if (kind == QLatin1String("stop")) {
            p.stop = d.range(0.05, 0.5);
            if (d.chance(0.5))
                drawLateness(p, d, d.chance(0.5) ? 2 : 15);
        } else {
            if (d.chance(0.5))
                drawLateness(p, d, 15);
            else
                drawContractFaults(p, d, s);
            if (d.chance(0.3))
                p.stray = d.range(0, 0.2);
            if (d.chance(0.3)) {
                p.copy = d.range(0, 0.5);
                p.copyTo = d.range(0, 15);
                p.copyFrom = d.range(0, p.copyTo);
            }
            if (d.chance(0.2))
                p.badCheck = d.range(0, 0.3);
            if (d.chance(0.2))
                p.stop = d.range(0, 0.2);
            if (d.chance(0.2))
                p.wrongEcho = d.range(0, 0.3);
        }
        if ((kind == QLatin1String("strays") || kind == QLatin1String("late") ||
             kind == QLatin1String("everything")) &&
            i > 0 && d.chance(0.2)) {
            // Not drawn for the first phase, as the run has just opened the port itself. In the
            // class "late" no stray follows the reopening.
            p.reopen = true;
            if (kind != QLatin1String("late") && d.chance(0.5))
                p.strayAfterOpen = d.range(0, 2);
        }
        s.phases.push_back(p);
    }
    // Behaviours added later come from a stream of their own, so that the runs of the
    // seeds above stay what they were.
    Draw extra(seed ^ 0xA5A5A5A5u);
    const bool refusals = kind == QLatin1String("within contract") || kind == QLatin1String("brackets") ||
                          kind == QLatin1String("everything");
    for (Phase &p : s.phases) {
        // Healthy phases are passed over: a refusal would end their being healthy, and with it the
        // checks of pace made there.
        if (refusals && !p.healthy() && extra.chance(0.3))
            p.refuse = extra.range(0, 0.3);
        if ((kind == QLatin1String("late") || kind == QLatin1String("everything")) &&
            p.late != Phase::Prompt && extra.chance(0.2))
            p.busyIgnores = true;
    }
    s.eventsCheck = !extra.chance(0.1);
    s.nearWrap = extra.chance(0.2);
    if ((kind == QLatin1String("late") || kind == QLatin1String("everything")) && extra.chance(0.3))
        s.probes = extra.range(0, 0.2);
    s.abortFlag =
        (kind == QLatin1String("stop") || kind == QLatin1String("everything")) && extra.chance(0.25);
    // Replaces the share drawn near the top. That earlier draw is still made, so the phases in
    // between are the same as without this line.
    if (kind == QLatin1String("writes"))
        s.writes = d.range(0.4, 0.8);
    if (kind == QLatin1String("brackets"))
        s.brackets = d.range(0.1, 0.3);
    if (kind == QLatin1String("strays") && d.chance(0.5)) {
        // One stray at most of this sort: after one of the first four requests, or after the
        // opening.
        if (d.chance(0.5)) {
            s.strayAfterRequest = d.between(0, 3);
            s.strayDelay = d.range(0, 3);
        } else {
            s.strayAfterOpen = d.range(0, 3);
        }
    }
    return s;
}

// ---------------------------------------------------------------- a run

bool RunResult::failed(const QString &name) const
{
    return std::any_of(violations.begin(), violations.end(),
                       [&](const Violation &v) { return v.invariant == name; });
}

QString RunResult::report(int lastEvents) const
{
    QStringList out;
    out << script.describe();
    out << QStringLiteral("  %1 calls (%2 tries): %3 own, %4 wrong, %5 none, %6 bad check, %7 stopped; %8 "
                          "changes in the line; %9 s simulated")
               .arg(calls)
               .arg(tries)
               .arg(own)
               .arg(wrong)
               .arg(none)
               .arg(badCheck)
               .arg(stopped)
               .arg(changes)
               .arg(simulatedSeconds, 0, 'f', 1);
    for (const Violation &v : violations)
        out << QStringLiteral("  VIOLATED: %1 (call %2): %3").arg(v.invariant).arg(v.call).arg(v.detail);
    if (!log.isEmpty()) {
        // With 500 events and lastEvents 60, the first 440 are left out and their number printed.
        // Zero or less prints the whole log.
        const qsizetype from = lastEvents > 0 ? std::max<qsizetype>(0, log.size() - lastEvents) : 0;
        if (from > 0)
            out << QStringLiteral("  ... %1 earlier events left out (VQ_SIMLINE_FULL=1 prints them)")
                       .arg(from);
        out << log.mid(from);
    }
    return out.join(u'\n');
}

// Makes the script's calls one after another and checks the contract after each. The name in
// stopAt ends the run at the first violation so called, "*" at the first of whatever name.
RunResult runScript(const Script &script, bool log, const QString &stopAt)
{
    RunResult result;
    result.script = script;
    // The clock and its source are shared by the whole process, so two runs must not overlap.
    ClockScope clockScope;
    // Far from zero, so that nothing the library keeps from before the opening counts.
    // Some runs cross the wrap of the 32-bit millisecond counter a minute or so in.
    const int64_t originUs = script.nearWrap
                                 ? (int64_t(1) << 32) * 1000 - int64_t(script.seed % 120) * 1000000
                                 : 1000000000LL + int64_t(script.seed % 1000) * 1000;
    // Set before the library is made, so that it sees no jump in time.
    simulatedNowUs = originUs;
    Line line(script, log);
    line.setOrigin();
    CommStop stop;
    line.setStop(&stop);
    Call openCall;
    Phase quiet;
    // Opening the port may already wait on the line, and Line books waits to the current call.
    // This stand-by call with a quiet phase receives them until the first real one begins.
    line.beginCall(&openCall, &quiet, 0);
    std::vector<Call> calls;
    // Room for all calls at once, so the list does not move while Line holds a pointer to the
    // current one.
    calls.reserve(size_t(script.calls()) + 8);
    {
        // Lives in a block of its own: its port points to line and its calls use stop, so it must
        // end before them. Events of its closing are still in the log, which is taken after the
        // block.
        STDComm comm(std::make_unique<SimulatedPort>(&line, script.portWatchesStop));
        comm.setComMsgCheck(true);
        comm.setEventsCheck(script.eventsCheck);
        comm.setTimeOut(script.timeOutMs);
        comm.setPort(QStringLiteral("COM1"));
        comm.setBaudRate(QString::number(script.baud));
        comm.setDataBit(QStringLiteral("8"));
        comm.setPality(QStringLiteral("NONE"));
        comm.setSelectProtocol(int16_t(protocolOf(script.framing)));
        if (!comm.PortOpen()) {
            result.violations.push_back({QStringLiteral("port did not open"), -1, QString()});
            return result;
        }
        line.openedPort(script.strayAfterOpen);

        // A stream apart from Line's. Line draws as often as the library sends, so with a shared
        // one the calls made would depend on how the library behaves.
        Draw ops(script.seed ^ 0x5bd1e995u);
        Draw probes(script.seed ^ 0x3c3c3c3cu);
        const int64_t to = line.timeOutUs();
        const bool rtu = script.framing == Framing::ModbusRtu;
        // The time a call may take before its first try goes out. At 9600 baud this is 2 * 10 ms +
        // 200 us = 20.2 ms for Modbus RTU and 5.2 ms for the others; at 19200 baud 12.2 and 3.2
        // ms.
        const int64_t preAllowUs =
            1000 * int64_t(rtu ? 2 * rtuSilentMs(script.baud) : sendGapMs(script.baud)) + 200;
        // Calls of a begun bracket still to be made. It outlives the phase loop, so a bracket can
        // run on into the next phase.
        std::vector<Op> bracket;
        int wrongSoFar = 0;
        bool lastWrong = false;
        int64_t readUs = 0;
        int reads = 0;
        bool stopRun = false;
        // Records the first violation of each name in a run; later ones of that name are dropped.
        // The call under way is still checked to the end when the run is to stop.
        auto violate = [&](const char *name, const Call &c, const QString &detail) {
            if (result.failed(QLatin1String(name)))
                return;
            result.violations.push_back({QLatin1String(name), c.index, detail});
            line.note(QStringLiteral("  VIOLATED: %1: %2").arg(QLatin1String(name), detail));
            if (stopAt == QLatin1String("*") || stopAt == QLatin1String(name))
                stopRun = true;
        };

        int callIndex = 0;
        for (size_t phaseIndex = 0; phaseIndex < script.phases.size() && !stopRun; ++phaseIndex) {
            const Phase &phase = script.phases[phaseIndex];
            line.note(QStringLiteral("phase %1: %2").arg(phaseIndex).arg(phase.describe()));
            if (phase.reopen) {
                comm.PortClose();
                if (!comm.PortOpen()) {
                    result.violations.push_back({QStringLiteral("port did not open"), callIndex, QString()});
                    break;
                }
                line.openedPort(phase.strayAfterOpen);
            }
            for (int k = 0; k < phase.calls && !stopRun; ++k, ++callIndex) {
                if (script.idleMaxMs > 0)
                    line.idle(1000 * int64_t(ops.between(0, script.idleMaxMs)));
                calls.emplace_back();
                Call &c = calls.back();
                c.index = callIndex;
                c.phase = int(phaseIndex);
                // Tries, register and value are drawn for each call, whether its operation uses
                // them or not, so the draws before the choice of operation are the same in number.
                c.tries = ops.between(script.triesMin, script.triesMax);
                c.reg = registers[ops.below(6)];
                c.value = int(ops.next() & 0xFFFF);
                if (!bracket.empty()) {
                    c.op = bracket.front();
                    bracket.erase(bracket.begin());
                } else if (ops.chance(script.brackets)) {
                    // Unlock, one to three native calls, relock. The first is made now, and the
                    // following calls take the rest from the front before anything else is drawn.
                    bracket.push_back(Op::Unlock);
                    const int n = ops.between(1, 3);
                    for (int i = 0; i < n; ++i)
                        bracket.push_back(ops.chance(0.7) ? Op::NativeRead : Op::NativeWrite);
                    bracket.push_back(Op::Relock);
                    c.op = bracket.front();
                    bracket.erase(bracket.begin());
                } else if (probes.chance(script.probes)) {
                    c.op = Op::Probe;
                } else if (ops.chance(script.writes)) {
                    c.op =
                        script.framing == Framing::ModbusAscii && ops.chance(0.3) ? Op::Write10 : Op::Write;
                } else {
                    c.op = Op::Read;
                }
                // The same write again at once, as a download sends some items twice.
                if (script.repeatWrites > 0 && c.op == Op::Write && calls.size() > 1) {
                    // The call in hand is already the last in the list, so the one before it is
                    // second from the end. With repeatWrites zero nothing is drawn here and the
                    // sequence of calls is undisturbed.
                    const Call &last = calls[calls.size() - 2];
                    if (last.op == Op::Write && ops.chance(script.repeatWrites)) {
                        c.reg = last.reg;
                        c.value = last.value;
                    }
                }
                if (c.op == Op::Unlock) {
                    // Set after the draws, in place of what was drawn. Both bytes of the value are
                    // equal, so Trivolan's low byte first makes no difference.
                    c.reg = 0;
                    c.value = 0x5A5A;
                    c.tries = 2;
                } else if (c.op == Op::Relock) {
                    c.tries = 2;
                }
                line.beginCall(&c, &phase, k);
                // Stops are given to reads and probes alone. The stop is passed even when none is
                // drawn for this call, so the library runs the same way in both cases.
                const bool stopMayCome = c.isRead() && phase.stop > 0;
                if (script.abortFlag)
                    comm.setAbortFlag(stopMayCome ? &stop.flag() : nullptr);
                else
                    comm.setStop(stopMayCome ? &stop : nullptr);
                // A moment between the start and the whole time of the call's tries: with 3 tries
                // of 100 ms, 0 to 300 ms in. A call that ends sooner never sees it.
                if (stopMayCome && ops.chance(phase.stop))
                    line.stopAt(line.now() + int64_t(ops.range(0, c.tries) * double(to)));
                line.note(QStringLiteral("call %1: %2, %3 tries")
                              .arg(c.index)
                              .arg(opName(c, script.framing))
                              .arg(c.tries));
                QString reply;
                try {
                    reply = makeCall(comm, script, c);
                } catch (const std::exception &e) {
                    result.violations.push_back(
                        {QStringLiteral("call threw"), c.index, QString::fromLocal8Bit(e.what())});
                    break;
                }
                // Taken first, as the end the checks measure. A stop that did not come is then
                // cancelled, or it would go off during the next idle time; one that came is
                // cleared, or the next call would begin stopped. The verdict must be had before
                // the next beginCall empties the bytes taken.
                c.endUs = line.now();
                line.cancelStop();
                stop.clear();
                comm.setStop(nullptr);
                c.verdict = line.verdictOf(reply, &c.frame);
                result.tries += int(c.requests.size());
                ++result.calls;
                const int64_t took = c.endUs - c.startUs;
                switch (c.verdict) {
                case Verdict::Own:
                    ++result.own;
                    break;
                case Verdict::Wrong:
                    ++result.wrong;
                    break;
                case Verdict::None:
                    ++result.none;
                    break;
                case Verdict::BadCheck:
                    ++result.badCheck;
                    break;
                case Verdict::Unknown:
                    break;
                }
                if (c.stopAtUs >= 0)
                    ++result.stopped;
                if (c.op == Op::Read) {
                    readUs += took;
                    ++reads;
                }
                // 1 means the call took exactly its tries times the time-out; above 1 it took
                // longer.
                result.slowestOverTries =
                    std::max(result.slowestOverTries, double(took) / double(c.tries * to));
                if (line.logging()) {
                    QString what = QLatin1String(verdictName(c.verdict));
                    if (c.frame >= 0) {
                        const auto &f = line.frames()[size_t(c.frame)];
                        what += QStringLiteral(" f%1").arg(c.frame);
                        if (f.answers >= 0)
                            what += QStringLiteral(" (%1 #%2 of call %3)")
                                        .arg(QLatin1String(kindName(f.kind)))
                                        .arg(f.answers)
                                        .arg(line.requests()[size_t(f.answers)].call);
                        else
                            what += QStringLiteral(" (%1)").arg(QLatin1String(kindName(f.kind)));
                    }
                    line.note(QStringLiteral(
                                  "call %1 -> %2, %3 ms; the library takes the controller to be %4 ms late")
                                  .arg(c.index)
                                  .arg(what)
                                  .arg(double(took) / 1000.0, 0, 'f', 3)
                                  .arg(STDCommTestAccess::latenessMs(comm)));
                }

                // --- the contract, after every call ---------------------------------
                using namespace invariant;
                // A reply to this very request with other data is no confirmation, but it
                // is no other request's frame either.
                const bool otherData =
                    c.verdict == Verdict::Wrong && line.frames()[size_t(c.frame)].kind == Kind::WrongEcho;
                // Other data is reported on its own and left out of the counts of wrong calls
                // below, which are about frames that belong elsewhere.
                const bool wrong = c.verdict == Verdict::Wrong && !otherData;
                if (otherData)
                    violate(writeNotOwn, c,
                            QStringLiteral("%1 took f%2, a reply with other data")
                                .arg(opName(c, script.framing))
                                .arg(c.frame));
                if (c.verdict == Verdict::Unknown)
                    violate(unknownReply, c,
                            QStringLiteral("RWcomm returned %1")
                                .arg(reply.toLatin1().toPercentEncoding().constData()));
                if (wrong) {
                    ++wrongSoFar;
                    const auto &f = line.frames()[size_t(c.frame)];
                    const QString whose =
                        QStringLiteral("%1 took f%2, %3%4")
                            .arg(opName(c, script.framing))
                            .arg(c.frame)
                            .arg(QLatin1String(kindName(f.kind)))
                            .arg(f.answers >= 0 ? QStringLiteral(" to #%1 of call %2")
                                                      .arg(f.answers)
                                                      .arg(line.requests()[size_t(f.answers)].call)
                                                : QString());
                    // While the contract holds no wrong frame may be taken at all. Once it is
                    // broken, the two rules below still limit how often it may happen.
                    if (line.contractIntactAt(c.endUs))
                        violate(wrongInContract, c, whose);
                    if (lastWrong)
                        violate(twoWrongInARow, c, whose);
                    if (c.isWrite())
                        violate(writeNotOwn, c, whose);
                    // One change in the line excuses one wrong call. After a single stray the
                    // first wrong call passes and the second is a violation, however far apart
                    // they are.
                    const int changes = line.changesBy(c.endUs);
                    if (wrongSoFar > changes)
                        violate(wrongBeyondChanges, c,
                                QStringLiteral("%1 wrong calls after %2 changes; %3")
                                    .arg(wrongSoFar)
                                    .arg(changes)
                                    .arg(whose));
                }
                // Any other outcome, none and bad check included, ends a row of wrong calls.
                lastWrong = wrong;

                // Wire time of the call's first request; 17 characters, the length of a Modbus
                // ASCII read, when it sent none.
                const int64_t requestWire =
                    line.charUs() *
                    (c.requests.empty() ? 17 : line.requests()[size_t(c.requests.front())].bytes.size());
                // The library may wait out old replies before it sends: one time-out, plus the
                // slowest reply seen so far up to 15 time-outs, plus the request's wire time.
                const int64_t settleUs = to + std::min(line.slowestReplyBy(c.endUs), 15 * to) + requestWire;
                // Extra time allowed for the unlock on a Trivolan line: twice the time-out and at
                // least 400 ms, so 400 ms at a time-out of 100 and 800 ms at 400.
                const int64_t drainUs = script.framing == Framing::Trivolan && c.op == Op::Unlock
                                            ? 2000 * int64_t(std::max(script.timeOutMs, 200))
                                            : 0;
                // For 2 tries of 100 ms in Modbus ASCII at 9600 baud, before a reply has come: 2 *
                // 105.2 ms, a settle of 117.7 ms and 1 ms more, 329.1 ms in all.
                const int64_t boundUs = c.tries * (to + preAllowUs) + settleUs + drainUs + 1000;
                if (took > boundUs)
                    violate(callTooLong, c,
                            QStringLiteral("%1 took %2 ms, at most %3 ms (%4 tries)")
                                .arg(opName(c, script.framing))
                                .arg(double(took) / 1000.0, 0, 'f', 1)
                                .arg(double(boundUs) / 1000.0, 0, 'f', 1)
                                .arg(c.tries));
                // 31 ms at 9600 baud and 23 ms at 19200, the same for all framings.
                if (c.stopAtUs >= 0 && c.endUs - c.stopAtUs > 11000 + 2000 * rtuSilentMs(script.baud))
                    violate(stopNotPrompt, c,
                            QStringLiteral("ended %1 ms after the stop")
                                .arg(double(c.endUs - c.stopAtUs) / 1000.0, 0, 'f', 1));
                // A controller that has never answered: from its first try on, a read costs its
                // tries, no more (what comes before the first try is the settle's, bounded above).
                const int64_t fromSend =
                    c.requests.empty() ? 0 : c.endUs - line.requests()[size_t(c.requests.front())].sentUs;
                // Two per cent over the bare tries are allowed: 306 ms for 3 tries of 100 ms.
                // Probes are held to this at all times, plain reads only until the first frame has
                // come whole.
                if ((c.op == Op::Probe || (c.op == Op::Read && !line.anyFrameBy(c.endUs))) &&
                    c.verdict == Verdict::None && c.stopAtUs < 0 && fromSend > c.tries * to * 102 / 100)
                    violate(unansweredTooLong, c,
                            QStringLiteral("%1 took %2 ms from its first try, %3 x tries x time-out")
                                .arg(opName(c, script.framing))
                                .arg(double(fromSend) / 1000.0, 0, 'f', 1)
                                .arg(double(fromSend) / double(c.tries * to), 0, 'f', 3));
                if (c.idleWaits > spinLimit)
                    violate(spins, c,
                            QStringLiteral("%1 of %2 waits let no time pass").arg(c.idleWaits).arg(c.waits));

                // What a healthy line costs: nothing but its own time.
                const int64_t lastDisturbance = line.lastDisturbanceBy(c.endUs);
                const bool disturbedEver = lastDisturbance >= 0;
                // Counts this call and those before it that began after the last disturbance. On a
                // line never disturbed all calls so far count, and the pace is asked of it from
                // the first one.
                int callsSinceDisturbance = c.index + 1;
                if (disturbedEver) {
                    callsSinceDisturbance = 0;
                    for (auto it = calls.rbegin(); it != calls.rend() && it->startUs > lastDisturbance; ++it)
                        ++callsSinceDisturbance;
                }
                // A relock is not answered and a probe's station is not there, so no own reply can
                // be expected of them.
                const bool expectsReply = c.op != Op::Relock && c.op != Op::Probe;
                // After a disturbance the check sets in with the seventeenth call, and only inside
                // a phase without faults.
                if (expectsReply && phase.healthy() &&
                    (!disturbedEver || callsSinceDisturbance > recoveryReads)) {
                    const char *name = disturbedEver ? slowAfterDisturbance : healthyPays;
                    QString why;
                    if (c.verdict != Verdict::Own) {
                        why = QStringLiteral("%1 ended %2")
                                  .arg(opName(c, script.framing), QLatin1String(verdictName(c.verdict)));
                    } else {
                        const auto &f = line.frames()[size_t(c.frame)];
                        // The verdict is the call's own here, so it sent at least one request.
                        // Time before the send and time after the reply are judged apart; what the
                        // reply itself took is the line's affair.
                        const int64_t pre = line.requests()[size_t(c.requests.front())].sentUs - c.startUs;
                        const int64_t post = c.endUs - f.completeUs;
                        // A Modbus RTU reply is read once the silent interval after the send has passed.
                        const int64_t postAllowUs =
                            200 + drainUs + (rtu ? 1000 * int64_t(rtuSilentMs(script.baud)) : 0);
                        if (pre > preAllowUs || post > postAllowUs)
                            why = QStringLiteral(
                                      "%1 sent %2 ms after the call began, returned %3 ms after its reply")
                                      .arg(opName(c, script.framing))
                                      .arg(double(pre) / 1000.0, 0, 'f', 1)
                                      .arg(double(post) / 1000.0, 0, 'f', 1);
                    }
                    if (!why.isEmpty())
                        violate(name, c,
                                disturbedEver ? QStringLiteral("%1 calls after the last disturbance: %2")
                                                    .arg(callsSinceDisturbance)
                                                    .arg(why)
                                              : why);
                }

                // Tries whose own reply came whole in their time, with nothing else on the line.
                if (line.contractIntactAt(c.endUs)) {
                    // Goes through each try and the frames that answer it, to find replies the
                    // library had no reason to refuse.
                    for (size_t t = 0; t < c.requests.size(); ++t) {
                        const auto &r = line.requests()[size_t(c.requests[t])];
                        // The first try's span begins with the call, so that bytes seen while the
                        // library settles count as foreign too.
                        const int64_t from = t == 0 ? c.startUs : r.sentUs;
                        for (const int id : line.framesFor(r.number)) {
                            const auto &f = line.frames()[size_t(id)];
                            if (f.completeUs < 0 || f.kind == Kind::Copy)
                                continue;
                            // In time means complete 1 ms or more before the try's time-out, ahead
                            // of a stop if one came, and with no byte of another frame in between.
                            // Only then is the library held to what it did with the frame.
                            const bool inTime = f.completeUs <= r.sentUs + to - 1000 &&
                                                (c.stopAtUs < 0 || f.completeUs < c.stopAtUs) &&
                                                !line.foreignBytes(f.id, from, f.completeUs);
                            if (!inTime)
                                continue;
                            // Such a reply must be the frame the call returned. Refusals are held
                            // to this as well, being of the same kind.
                            if (f.kind == Kind::Reply && c.frame != f.id)
                                violate(
                                    promptRefused, c,
                                    QStringLiteral("f%1 to #%2 came %3 ms after it, alone, and %4 ended %5%6")
                                        .arg(f.id)
                                        .arg(r.number)
                                        .arg(double(f.completeUs - r.sentUs) / 1000.0, 0, 'f', 1)
                                        .arg(opName(c, script.framing), QLatin1String(verdictName(c.verdict)))
                                        .arg(c.frame >= 0 ? QStringLiteral(" with f%1").arg(c.frame)
                                                          : QString()));
                            if (f.kind == Kind::BadCheck) {
                                // After a bad check the library must go on at once: the next try,
                                // or after the last one the end of the call, may follow no later
                                // than a send on a healthy line would.
                                const int64_t next = t + 1 < c.requests.size()
                                                         ? line.requests()[size_t(c.requests[t + 1])].sentUs
                                                         : c.endUs;
                                if (next - f.completeUs > preAllowUs + drainUs)
                                    violate(settleAfterBadCheck, c,
                                            QStringLiteral("f%1, a bad check to #%2: the %3 %4 ms after it")
                                                .arg(f.id)
                                                .arg(r.number)
                                                .arg(t + 1 < c.requests.size()
                                                         ? QStringLiteral("next try went")
                                                         : QStringLiteral("call ended"))
                                                .arg(double(next - f.completeUs) / 1000.0, 0, 'f', 1));
                            }
                        }
                    }
                }
            }
        }
        // Asked for up to now, so a frame started but not yet complete adds no change.
        result.changes = line.changesBy(line.now());
        result.meanReadMs = reads ? double(readUs) / reads / 1000.0 : 0;
        result.simulatedSeconds = double(line.now() - originUs) / 1e6;
        comm.PortClose();
    }
    if (log)
        result.log = line.takeLog();
    return result;
}

// Looks for a simpler script that still violates the same invariant. It tries one simplification
// at a time, keeps the first that still fails and starts again from there, until none does or
// budget runs are used up. If nothing simpler fails, script comes back as it was; whether it fails
// itself is not tested.
Script shrink(const Script &script, const QString &invariantName, int budget)
{
    // A run per question, ended at the first violation of that name. Each change can shift the
    // draws, so whether the failure survives cannot be told without running.
    auto fails = [&](const Script &s) { return runScript(s, false, invariantName).failed(invariantName); };
    Script best = script;
    for (bool progress = true; progress && budget > 0;) {
        progress = false;
        std::vector<Script> candidates;
        // Applies change to a copy of best and keeps it only if something changed; a candidate
        // equal to best would cost a run and, still failing, be taken for progress for ever.
        auto add = [&](auto change) {
            Script c = best;
            if (change(c))
                candidates.push_back(std::move(c));
        };
        for (size_t i = 0; i < best.phases.size(); ++i) {
            add([&](Script &c) {
                if (c.phases.size() < 2)
                    return false;
                c.phases.erase(c.phases.begin() + std::ptrdiff_t(i));
                return true;
            });
            add([&](Script &c) {
                Phase &p = c.phases[i];
                if (p.calls < 2)
                    return false;
                // Halving takes a phase of 60 calls to 30, 15, 7, 3 and 1, as long as the failure
                // stays.
                p.calls /= 2;
                return true;
            });
            add([&](Script &c) {
                Phase &p = c.phases[i];
                if (p.late == Phase::Prompt)
                    return false;
                p.late = Phase::Prompt;
                p.lateFrom = p.lateTo = 0;
                return true;
            });
            // These shares have the same type, so one loop over member pointers tries each of them
            // at zero.
            for (double Phase::*field :
                 {&Phase::silent, &Phase::cut, &Phase::badCheck, &Phase::junk, &Phase::otherStation,
                  &Phase::wrongEcho, &Phase::copy, &Phase::stray, &Phase::stop, &Phase::refuse}) {
                add([&](Script &c) {
                    double &v = c.phases[i].*field;
                    if (v == 0)
                        return false;
                    v = 0;
                    return true;
                });
            }
            add([&](Script &c) { return std::exchange(c.phases[i].busyIgnores, false); });
            add([&](Script &c) {
                if (!c.phases[i].reopen)
                    return false;
                c.phases[i].reopen = false;
                // Reset together with reopen: it has no effect without a reopening, but would
                // still keep the phase from counting as healthy.
                c.phases[i].strayAfterOpen = -1;
                return true;
            });
            add([&](Script &c) {
                if (c.phases[i].silentRegisters.empty())
                    return false;
                c.phases[i].silentRegisters.clear();
                return true;
            });
        }
        add([](Script &c) { return std::exchange(c.writes, 0.0) != 0; });
        add([](Script &c) { return std::exchange(c.probes, 0.0) != 0; });
        add([](Script &c) { return std::exchange(c.brackets, 0.0) != 0; });
        add([](Script &c) { return std::exchange(c.idleMaxMs, 0) != 0; });
        add([](Script &c) { return std::exchange(c.turnaroundMaxUs, 0) != 0; });
        add([](Script &c) { return std::exchange(c.strayAfterRequest, -1) != -1; });
        add([](Script &c) { return std::exchange(c.strayAfterOpen, -1.0) != -1.0; });
        // Gives all drawn calls the same number of tries, the lowest the script had.
        add([](Script &c) { return std::exchange(c.triesMax, c.triesMin) != c.triesMin; });
        // The first candidate that still fails ends the pass, because the others were made from
        // the old best. The budget is counted before each run, so exactly that many runs are made
        // at most.
        for (const Script &c : candidates) {
            if (--budget < 0)
                break;
            if (fails(c)) {
                best = c;
                progress = true;
                break;
            }
        }
    }
    return best;
}

} // namespace simline
