// A simulated serial line in simulated time, for checking the reply rules of STDComm
// against the line at large rather than against chosen cases.
//
// STDComm runs unchanged over a test port (a SerialPortLayer) and reads a clock the
// line keeps: the port's waits do not sleep, they move the clock to the next event (a
// byte arriving, the wait's end, the operator's stop) and return. A scripted controller
// on the other end frames its replies on its own (not with the library's code) and
// records which request each frame answers, or that it answers none (a stray, another
// station's frame, junk, a copy of an earlier reply). The port records which frame every
// byte the library takes belongs to, so the verdict of each call is exact: its own
// reply, another's, none.
//
// How the controller behaves is drawn from a seed, in phases that change within a run;
// after every call the contract's invariants are checked against the record. The same
// seed gives the same run.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <random>
#include <vector>

namespace simline {

enum class Framing { ModbusAscii, ModbusRtu, Trivolan, Native };
// How the line hands over bytes: at the wire's pace both ways; all of a frame at once
// (a pseudo-terminal); in chunks at a jittered pace; replies at the wire's pace but
// requests at once (a virtual port in front of a paced controller).
enum class Pacing { Line, AtOnce, Jitter, ReplyOnly };

QString framingName(Framing framing);
QString pacingName(Pacing pacing);

// Random numbers that are the same for a seed on every platform.
class Draw
{
public:
    explicit Draw(uint32_t seed) : m_gen(seed) {}
    uint32_t next() { return m_gen(); }
    double real() { return double(m_gen() >> 5) / 134217728.0; } // [0, 1)
    int below(int n) { return n <= 1 ? 0 : int(uint64_t(m_gen()) * uint64_t(n) >> 32); }
    int between(int a, int b) { return a + below(b - a + 1); }
    bool chance(double p) { return p > 0 && real() < p; }
    double range(double a, double b) { return a + (b - a) * real(); }

private:
    std::mt19937 m_gen;
};

// How the controller behaves for a number of calls.
struct Phase
{
    int calls = 20;
    enum Late { Prompt, Fixed, Drifting, Jittered };
    Late late = Prompt;
    // Delay of a reply on top of the wire's time, in time-outs: fixed at lateFrom,
    // drifting from lateFrom to lateTo over the phase, or anywhere between them.
    double lateFrom = 0;
    double lateTo = 0;
    double silent = 0;                // a request left unanswered
    std::vector<int> silentRegisters; // registers never answered
    double cut = 0;                   // the first half of the reply, then nothing
    double badCheck = 0;              // the reply with a wrong check character
    double junk = 0;                  // bytes that start no frame, just before the reply
    double otherStation = 0;          // another station's reply just before the reply
    double wrongEcho = 0;             // a write answered with other data (native: other digits)
    double copy = 0;                  // the reply once more, later
    double copyFrom = 0, copyTo = 0;  // the copy's delay after the reply, in time-outs
    double stray = 0;                 // per call: a valid frame that answers nothing
    double stop = 0;                  // per read: the operator's stop at a moment within it
    double refuse = 0;                // the request refused: exception, error or NAK reply
    bool busyIgnores = false;         // a request that comes while a reply is due goes unheard
    bool queues = false;              // ... or waits its turn: its delay counts from the reply before
    bool reopen = false;              // the program closes and opens the port as the phase begins
    double strayAfterOpen = -1;       // then a stray frame this many time-outs later; -1: none

    bool healthy() const;
    QString describe() const;
};

struct Script
{
    uint32_t seed = 0;
    QString kind; // the class of line behaviour it was drawn for
    Framing framing = Framing::ModbusAscii;
    Pacing pacing = Pacing::Line;
    int baud = 9600;
    int timeOutMs = 100;
    int triesMin = 1, triesMax = 3;
    double writes = 0;   // share of calls that write
    double repeatWrites = 0; // share of writes that repeat the write before them, register and data
    double brackets = 0; // share of calls that open a special-access bracket
    double probes = 0;   // share of calls that read a station not on the line (a search)
    // A stray frame after this request (counted from 0) of the run, this many time-outs
    // after it was sent; -1: none.
    int strayAfterRequest = -1;
    double strayDelay = 0;
    // A stray frame this many time-outs after the port opened; -1: none.
    double strayAfterOpen = -1;
    bool portWatchesStop = true; // the port wakes on the operator's stop
    double jitter = 0;           // Pacing::Jitter: chunks of up to this many characters
    int idleMaxMs = 0;           // the program's pause between calls, up to
    bool nearWrap = false;       // the library's millisecond counter wraps within the run
    bool eventsCheck = true;     // false: the library pumps events and waits in slices
    bool abortFlag = false;      // the stop given as a flag alone (setAbortFlag), not as a CommStop
    int turnaroundMaxUs = 0;     // the controller's time to turn round, up to
    std::vector<Phase> phases;

    int calls() const;
    QString describe() const;
};

// The classes of line behaviour a sweep draws from, in the order the test runs them.
QStringList scriptKinds();
Script drawScript(const QString &kind, uint32_t seed);

// The contract's invariants, by name.
namespace invariant {
inline const char *const wrongInContract = "wrong call within the contract";
inline const char *const twoWrongInARow = "two wrong calls in a row";
inline const char *const wrongBeyondChanges = "more wrong calls than changes in the line";
inline const char *const writeNotOwn = "write confirmed by a reply not its own";
inline const char *const callTooLong = "call longer than its tries and one settle";
inline const char *const healthyPays = "healthy line pays";
inline const char *const slowAfterDisturbance = "reads not back to their healthy time";
inline const char *const promptRefused = "prompt reply refused";
inline const char *const settleAfterBadCheck = "settle after a bad check";
inline const char *const stopNotPrompt = "stop not prompt";
inline const char *const unknownReply = "reply the line never sent";
inline const char *const spins = "waits without time passing";
inline const char *const unansweredTooLong = "unanswered read longer than its tries";
} // namespace invariant
QStringList invariantNames();

struct Violation
{
    QString invariant;
    int call = -1;
    QString detail;
};

struct RunResult
{
    Script script;
    int calls = 0;
    int tries = 0;
    int own = 0, wrong = 0, none = 0, badCheck = 0, stopped = 0;
    int changes = 0;
    double simulatedSeconds = 0;
    // The slowest call against its tries x time-out, and the mean read time (ms).
    double slowestOverTries = 0;
    double meanReadMs = 0;
    // The first violation of each invariant, in the order they came.
    std::vector<Violation> violations;
    // The line's events in order; filled when asked for.
    QStringList log;

    bool failed(const QString &name) const;
    // The seed, the drawn behaviours, the violations and (when logged) the events.
    QString report(int lastEvents = 120) const;
};

// Runs the script against STDComm on a simulated line. log: keep the line's events.
// stopAt: end the run at the first violation of this invariant, "*" of any (a shorter
// run to read); empty: run it all.
RunResult runScript(const Script &script, bool log = false, const QString &stopAt = QString());
// A smaller run that still breaks the invariant: phases dropped or halved, faults and
// lateness taken out one at a time while it still fails (at most `budget` runs).
Script shrink(const Script &script, const QString &invariantName, int budget = 400);

} // namespace simline
