// The reply rules against the line at large: STDComm on a simulated line in simulated
// time, the controller's behaviour drawn from a seed per run, the contract (see
// ReplyLedger.h) checked after every call.
//
// VQ_SIMLINE_RUNS=n   seeds per class of line behaviour (a long run; the default is short)
// VQ_SIMLINE_SEED=s   with VQ_SIMLINE_KIND=class: that one run, with the line's events
// VQ_SIMLINE_FULL=1   print every event of a failing run, not only the last ones
// VQ_SIMLINE_STRICT=1 ignore the table of what fails today: every failure, shrunk
#include "SimulatedLine.h"

#include <QElapsedTimer>
#include <QtTest>

#include <map>

using namespace simline;

namespace {

// What fails today, per invariant: the rules as they stand.
const std::map<QString, const char *> &whatFails()
{
    using namespace invariant;
    // The text becomes the message of the expected failure in verifyInvariants. An invariant
    // without an entry here is still handled there, with the plain text "fails today".
    static const std::map<QString, const char *> reasons = {
        {wrongInContract, "a frame that answers another request is taken on a line within the contract"},
        {twoWrongInARow, "after a wrong call the next call takes the reply the first one left owed"},
        {wrongBeyondChanges, "more wrong calls than changes in how the line behaves"},
        {writeNotOwn, "a write is confirmed by another write's reply, or by an ACK with other data"},
        {callTooLong, "settles wait out a lateness the line never showed (learnt from a frame paired "
                      "with the wrong try), and a bad check settles its try"},
        {healthyPays, "a prompt reply is refused by the line-time rule on a line that delivers faster "
                      "than the wire, and the lateness then learnt makes every call settle"},
        {slowAfterDisturbance, "what is learnt of the lateness does not follow the line back down"},
        {promptRefused, "the line-time rule refuses prompt replies that come sooner than the wire's "
                        "time, and frames paired with the wrong try make own replies look like strays"},
        {unansweredTooLong, "a probe of a station not on the line is held past its tries when another "
                            "station's late reply comes during it"},
        {settleAfterBadCheck, "a reply with a bad check is followed by a time-out of quiet before the "
                              "retry (or the call's end)"},
    };
    return reasons;
}

// Classes of line behaviour (and fixed rows) where the rules do not hold an invariant
// yet. An entry comes out once the rules hold it: the test then fails as an unexpected pass.
const std::map<QString, QStringList> &knownFailures()
{
    using namespace invariant;
    // The key is the exact text of a script class or of a fixed row, and a row without an entry
    // must hold every invariant. An entry needs at least one failing run to count as an expected
    // failure. A rare one can therefore turn into an unexpected pass when VQ_SIMLINE_RUNS asks for
    // only a few seeds.
    static const std::map<QString, QStringList> table = {
        {QStringLiteral("healthy"), {QLatin1String(healthyPays), QLatin1String(promptRefused)}},
        {QStringLiteral("within contract"),
         {QLatin1String(callTooLong), QLatin1String(healthyPays), QLatin1String(slowAfterDisturbance),
          QLatin1String(promptRefused), QLatin1String(settleAfterBadCheck)}},
        {QStringLiteral("late"),
         {QLatin1String(twoWrongInARow), QLatin1String(wrongBeyondChanges), QLatin1String(callTooLong),
          QLatin1String(healthyPays), QLatin1String(slowAfterDisturbance), QLatin1String(promptRefused),
          QLatin1String(unansweredTooLong)}},
        {QStringLiteral("strays"),
         {QLatin1String(twoWrongInARow), QLatin1String(wrongBeyondChanges), QLatin1String(writeNotOwn),
          QLatin1String(callTooLong), QLatin1String(slowAfterDisturbance)}},
        {QStringLiteral("copies"),
         {QLatin1String(twoWrongInARow), QLatin1String(wrongBeyondChanges), QLatin1String(writeNotOwn),
          QLatin1String(callTooLong), QLatin1String(healthyPays), QLatin1String(slowAfterDisturbance),
          QLatin1String(promptRefused)}},
        {QStringLiteral("bad checks"),
         {QLatin1String(callTooLong), QLatin1String(healthyPays), QLatin1String(slowAfterDisturbance),
          QLatin1String(promptRefused), QLatin1String(settleAfterBadCheck)}},
        {QStringLiteral("paced prompt"), {QLatin1String(healthyPays), QLatin1String(promptRefused)}},
        {QStringLiteral("writes"),
         {QLatin1String(twoWrongInARow), QLatin1String(wrongBeyondChanges), QLatin1String(writeNotOwn),
          QLatin1String(callTooLong), QLatin1String(healthyPays), QLatin1String(slowAfterDisturbance),
          QLatin1String(promptRefused)}},
        {QStringLiteral("brackets"),
         {QLatin1String(twoWrongInARow), QLatin1String(wrongBeyondChanges), QLatin1String(writeNotOwn),
          QLatin1String(callTooLong), QLatin1String(healthyPays), QLatin1String(slowAfterDisturbance),
          QLatin1String(promptRefused)}},
        {QStringLiteral("stop"),
         {QLatin1String(twoWrongInARow), QLatin1String(callTooLong), QLatin1String(healthyPays),
          QLatin1String(slowAfterDisturbance), QLatin1String(promptRefused)}},
        {QStringLiteral("everything"),
         {QLatin1String(twoWrongInARow), QLatin1String(wrongBeyondChanges), QLatin1String(writeNotOwn),
          QLatin1String(callTooLong), QLatin1String(healthyPays), QLatin1String(slowAfterDisturbance),
          QLatin1String(promptRefused), QLatin1String(settleAfterBadCheck),
          QLatin1String(unansweredTooLong)}},
        {QStringLiteral("replies later than every try from the opening"), {QLatin1String(callTooLong)}},
        {QStringLiteral("replies later than seven time-outs"), {QLatin1String(callTooLong)}},
        {QStringLiteral("a controller not heard yet answers a last try as the next call begins"),
         {QLatin1String(callTooLong)}},
        {QStringLiteral("replies 4 to 5 time-outs late, 2 or 3 tries"), {QLatin1String(callTooLong)}},
        {QStringLiteral("replies turn four time-outs late, requests queued meanwhile"),
         {QLatin1String(callTooLong)}},
        {QStringLiteral("replies turn four time-outs late, requests unheard meanwhile"),
         {QLatin1String(wrongBeyondChanges), QLatin1String(callTooLong)}},
        {QStringLiteral("writes with replies a few time-outs late"),
         {QLatin1String(writeNotOwn), QLatin1String(callTooLong)}},
        {QStringLiteral("Trivolan writes with replies five time-outs late, handed over at once"),
         {QLatin1String(callTooLong)}},
        {QStringLiteral("one reply in five with a bad check"),
         {QLatin1String(callTooLong), QLatin1String(settleAfterBadCheck)}},
        {QStringLiteral("one reply in ten sent twice"), {QLatin1String(slowAfterDisturbance)}},
        {QStringLiteral("replies 0 to 5 time-outs late at random, then prompt"),
         {QLatin1String(callTooLong)}},
        {QStringLiteral("Trivolan writes with replies drifting from two to three time-outs late"),
         {QLatin1String(callTooLong)}},
        {QStringLiteral("native writes with replies a few time-outs late"), {QLatin1String(callTooLong)}},
    };
    return table;
}

int seedsPerKind()
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("VQ_SIMLINE_RUNS", &ok);
    // Unset, not a number, zero and negative all fall back to 200. VQ_SIMLINE_RUNS=1000 sweeps
    // seeds 1 to 1000 of every class.
    return ok && n > 0 ? n : 200;
}

bool fullLog()
{
    // An unset variable or one that is not a number reads as 0, so only a non-zero number switches
    // this on; the same goes for strict().
    return qEnvironmentVariableIntValue("VQ_SIMLINE_FULL") != 0;
}
// Every invariant checked as if none failed today, each failure shown shrunk.
bool strict()
{
    return qEnvironmentVariableIntValue("VQ_SIMLINE_STRICT") != 0;
}

// The run again with its events, shrunk to a smaller run that still breaks the invariant
// and ended at its first violation: what to read.
QString replay(const Script &script, const QString &invariantName)
{
    // The invariant's name goes into both the shrinking and the run. Without it a smaller script
    // that breaks some other invariant could take the place of the one being looked at.
    const Script small = shrink(script, invariantName);
    // The class and seed printed are those of the script as it was drawn, while the events below
    // them belong to the shrunk one. A limit of 0 makes report() print every event, otherwise the
    // last 150.
    return QStringLiteral("Replay: VQ_SIMLINE_KIND=\"%1\" VQ_SIMLINE_SEED=%2 tst_commsimline replaySeed\n"
                          "Shrunk to:\n%3")
        .arg(script.kind)
        .arg(script.seed)
        .arg(runScript(small, true, invariantName).report(fullLog() ? 0 : 150));
}

// Sums over the runs of one test row. sweep() and lineBehaviours() fill it run by run and then
// hand it to verifyInvariants(), together with the first failing script of each invariant.
struct Tally
{
    int runs = 0;
    qint64 calls = 0, tries = 0, wrong = 0;
    // The longest call as a multiple of its tries times the time-out: a call with 3 tries of 100
    // ms that lasts 600 ms counts as 2.
    double slowestOverTries = 0;
    // The length of a list is reported as the number of failing runs, which relies on a run
    // listing an invariant at most once among its violations.
    std::map<QString, QStringList> failing; // invariant -> the failing runs' seeds (or framings)
};

// Checks each invariant over the runs; those the table names as failing today are
// expected to fail.
void verifyInvariants(const QString &kind, const Tally &t, const std::map<QString, Script> &firstFailure)
{
    // Looked up once per row; end() means that nothing is expected to fail for this kind.
    const auto known = knownFailures().find(kind);
    // Joins the first 12 labels and marks the rest with "...", so 200 failing seeds still fit on
    // one line. Gives an empty string for an invariant that no run broke.
    auto seedsOf = [&](const QString &name) {
        const auto it = t.failing.find(name);
        QStringList list;
        if (it != t.failing.end()) {
            for (qsizetype i = 0; i < it->second.size() && i < 12; ++i)
                list << it->second[i];
            if (it->second.size() > 12)
                list << QStringLiteral("...");
        }
        return list.join(u' ');
    };
    // A loop of its own, ahead of the checks: QVERIFY2 leaves the function at the first unexpected
    // failure, and the invariants after it would otherwise go unreported.
    for (const QString &name : invariantNames()) {
        const auto it = t.failing.find(name);
        if (it != t.failing.end())
            qInfo().noquote() << QStringLiteral("\"%1\": %2 of %3 runs fail \"%4\" (%5)")
                                     .arg(kind)
                                     .arg(it->second.size())
                                     .arg(t.runs)
                                     .arg(name, seedsOf(name));
    }
    // Goes through all invariants and not only the broken ones, since a listed invariant that
    // nothing broke has to show up as an unexpected pass.
    for (const QString &name : invariantNames()) {
        const auto it = t.failing.find(name);
        const int failing = it == t.failing.end() ? 0 : int(it->second.size());
        const QString seeds = seedsOf(name);
        // In strict mode nothing is expected, so a listed failure is replayed and fails the test
        // like one that is not in the table.
        const bool expected = !strict() && known != knownFailures().end() && known->second.contains(name);
        // The first failing run, shrunk and replayed with its events (too long for the
        // failure's own message).
        if (failing && !expected)
            qInfo().noquote() << replay(firstFailure.at(name), name);
        // QEXPECT_FAIL applies to the next check only, so it has to stay directly before the
        // QVERIFY2 with no other check between them. Continue lets the loop go on to the other
        // invariants after an expected failure.
        if (expected) {
            const auto reason = whatFails().find(name);
            QEXPECT_FAIL("", reason == whatFails().end() ? "fails today" : reason->second, Continue);
        }
        // Returns from this helper only, not from the test function. Both callers make it their
        // last step, so nothing runs on after a failure.
        QVERIFY2(failing == 0, qPrintable(QStringLiteral("\"%1\" fails in %2 of %3 runs (%4)")
                                              .arg(name)
                                              .arg(failing)
                                              .arg(t.runs)
                                              .arg(seeds)));
    }
}

// Sets only the number of calls and leaves the rest at the defaults of Phase, which the tests here
// take as a controller that answers promptly and without faults. The rows start from it and switch
// on one fault at a time.
Phase healthyPhase(int calls)
{
    Phase p;
    p.calls = calls;
    return p;
}

// Lateness is given in time-outs, not milliseconds: 4 with a time-out of 300 ms is 1200 ms.
Phase latePhase(int calls, Phase::Late late, double from, double to = -1)
{
    Phase p;
    p.calls = calls;
    p.late = late;
    p.lateFrom = from;
    // A negative end means that none was given, and the range shrinks to the single value in from.
    // An end of 0 is a real value and is kept.
    p.lateTo = to < 0 ? from : to;
    return p;
}

// Gives a script with a constant number of tries on a line at wire pace. The seed is fixed, so the
// jittered rows draw the same delays on every run. Callers change single fields afterwards, such
// as the pacing or triesMax.
Script fixedScript(Framing framing, int timeOutMs, int tries, std::vector<Phase> phases)
{
    Script s;
    s.seed = 1;
    s.framing = framing;
    s.pacing = Pacing::Line;
    s.timeOutMs = timeOutMs;
    s.triesMin = s.triesMax = tries;
    s.phases = std::move(phases);
    return s;
}

// The line behaviours that broke the rules before, each as one fixed run per framing.
std::vector<Script> behaviourScripts(const QString &name)
{
    // Rows for a single framing skip the other turns of the loop with continue and so give one
    // script instead of three. The native rows use the ModbusAscii turn for this and then build
    // their script with Framing::Native.
    const Framing three[] = {Framing::ModbusAscii, Framing::ModbusRtu, Framing::Trivolan};
    std::vector<Script> out;
    for (const Framing f : three) {
        Script s;
        if (name == QLatin1String("a stray frame after one of the first reads")) {
            s = fixedScript(f, 100, 3, {healthyPhase(40)});
            s.strayAfterRequest = 1;
            s.strayDelay = 0.3;
        } else if (name == QLatin1String("replies later than every try from the opening")) {
            // Two tries of 100 ms end after about 200 ms and the reply comes 260 ms late, so no
            // call can hear the reply to any of its own tries before its time is up.
            s = fixedScript(f, 100, 2, {latePhase(24, Phase::Fixed, 2.6)});
        } else if (name == QLatin1String("a reply owed as the port is closed and opened again")) {
            // With one try of 100 ms and replies 190 ms late, the reply to the last read of the
            // first phase is still on its way when the second phase begins with the reopening.
            Phase reopened = latePhase(20, Phase::Fixed, 1.9);
            reopened.reopen = true;
            s = fixedScript(f, 100, 1, {latePhase(20, Phase::Fixed, 1.9), reopened});
        } else if (name == QLatin1String("replies later than seven time-outs")) {
            // 850 ms late against three tries of 100 ms: a reply is due only after further calls
            // have already come and gone.
            s = fixedScript(f, 100, 3, {latePhase(40, Phase::Fixed, 8.5)});
        } else if (name == QLatin1String("two unanswered reads, then replies 1.2 time-outs late")) {
            // A share of 1 silences every try of these two calls, so the line has shown nothing of
            // its timing when the first late reply arrives.
            Phase silent = healthyPhase(2);
            silent.silent = 1;
            s = fixedScript(f, 100, 1, {silent, latePhase(16, Phase::Fixed, 1.2)});
        } else if (name ==
                   QLatin1String("a controller not heard yet answers a last try as the next call begins")) {
            // Replies 1.2 time-outs late, some tries silent: the first frame ever heard
            // comes just after the next request, and is the try's before it.
            if (f != Framing::ModbusRtu)
                continue;
            // This run was picked from the random class by its seed, so it depends on the order in
            // which drawScript() draws its values. A change there silently turns this row into
            // another run. Only the first phase is kept, cut to six calls.
            s = drawScript(QStringLiteral("within contract"), 932);
            s.phases.resize(1);
            s.phases[0].calls = 6;
        } else if (name == QLatin1String("replies 4 to 5 time-outs late, 2 or 3 tries")) {
            // Two or three tries cover 200 to 300 ms while replies take 400 to 500 ms, so each
            // reply falls into a later call. The changing number of tries keeps that distance from
            // being constant.
            s = fixedScript(f, 100, 2, {latePhase(40, Phase::Jittered, 4, 5)});
            s.triesMax = 3;
        } else if (name == QLatin1String("replies turn 1200 ms late while online")) {
            // The 20 prompt calls let the library learn a quick line before replies turn 1200 ms
            // late, which is beyond the 900 ms of three tries. The last 40 calls show whether it
            // finds its way back.
            s = fixedScript(f, 300, 3, {healthyPhase(20), latePhase(40, Phase::Fixed, 4), healthyPhase(40)});
        } else if (name == QLatin1String("replies turn four time-outs late, requests queued meanwhile")) {
            // Each reply then comes four time-outs after the one before: the controller
            // answers every try, later and later, while the tries keep coming.
            Phase late = latePhase(40, Phase::Fixed, 4.1);
            // 4.1 time-outs of 300 ms are 1230 ms, past the 900 ms that three tries cover.
            // Together with the queue, replies to earlier tries pile up behind the calls that sent
            // them.
            late.queues = true;
            s = fixedScript(f, 300, 3, {healthyPhase(20), late, healthyPhase(20)});
            s.idleMaxMs = 120;
            s.pacing = Pacing::ReplyOnly;
        } else if (name == QLatin1String("replies turn four time-outs late, requests unheard meanwhile")) {
            Phase late = latePhase(40, Phase::Fixed, 4.1);
            // The counterpart of the queue in the row above: requests that come while the
            // controller is busy get no reply at all, so fewer replies than tries are owed.
            late.busyIgnores = true;
            s = fixedScript(f, 300, 3, {healthyPhase(20), late, healthyPhase(20)});
            s.idleMaxMs = 120;
        } else if (name == QLatin1String("writes with replies a few time-outs late")) {
            // 200 to 1200 ms late against three tries of 100 ms, so a confirmation may come within
            // its own call's last try or several writes later.
            s = fixedScript(f, 100, 3, {latePhase(100, Phase::Jittered, 2, 12)});
            s.writes = 1;
        } else if (name == QLatin1String("one reply in five with a bad check")) {
            Phase bad = healthyPhase(100);
            bad.badCheck = 0.2;
            // The healthy calls at the end show whether the bad checks leave anything behind that
            // slows a line which is in order again.
            s = fixedScript(f, 100, 3, {bad, healthyPhase(40)});
        } else if (name == QLatin1String("one reply in ten sent twice")) {
            Phase copies = healthyPhase(100);
            copies.copy = 0.1;
            copies.copyTo = 0.5;
            s = fixedScript(f, 100, 3, {copies, healthyPhase(40)});
        } else if (name == QLatin1String("replies 0 to 5 time-outs late at random, then prompt")) {
            // Any reply may come at once or up to 500 ms late, so a later try can be answered
            // before an earlier one is due. The prompt calls then test the way back down.
            s = fixedScript(f, 100, 3, {latePhase(300, Phase::Jittered, 0, 5), healthyPhase(40)});
        } else if (name == QLatin1String("prompt replies paced, requests at once")) {
            if (f != Framing::ModbusRtu)
                continue;
            // With a single try no retry can make up for a prompt reply that is refused: the call
            // is lost and shows in the counts.
            s = fixedScript(f, 300, 1, {healthyPhase(200)});
            s.baud = 19200;
            // The request costs no line time but the reply does, so a reply can be complete sooner
            // than the wire would need for both. This is the case that the line-time rule has to
            // let through.
            s.pacing = Pacing::ReplyOnly;
            s.turnaroundMaxUs = 5000;
        } else if (name == QLatin1String("a stray frame while the next request waits for its gap")) {
            // Frames handed over at once, the reply a moment after its request, a stray
            // just after it: the stray is waiting when the next request goes out.
            s = fixedScript(f, 100, 3, {healthyPhase(40)});
            s.pacing = Pacing::AtOnce;
            s.turnaroundMaxUs = 2000;
            s.strayAfterRequest = 5;
            s.strayDelay = 0.02;
        } else if (name == QLatin1String("a controller that never answers")) {
            Phase silent = healthyPhase(30);
            silent.silent = 1;
            s = fixedScript(f, 300, 3, {silent});
        } else if (name ==
                   QLatin1String("Trivolan writes with replies drifting from two to three time-outs late")) {
            if (f != Framing::Trivolan)
                continue;
            // The drift runs from 600 to 900 ms, and two tries of 300 ms end at about 600 ms. The
            // replies start right at the end of their own call and move on through the first try
            // of the next.
            s = fixedScript(f, 300, 2, {latePhase(60, Phase::Drifting, 2, 3), healthyPhase(40)});
            s.writes = 1;
        } else if (name ==
                   QLatin1String("Trivolan writes with replies five time-outs late, handed over at once")) {
            if (f != Framing::Trivolan)
                continue;
            // 1500 ms late against the 900 ms of three tries, so every confirmation in this phase
            // comes after its own call.
            s = fixedScript(f, 300, 3, {latePhase(60, Phase::Fixed, 5), healthyPhase(40)});
            s.pacing = Pacing::AtOnce;
            s.writes = 1;
        } else if (name == QLatin1String("writes sent twice, replies within a third of the time-out")) {
            // Replies a little slower now and then, as on a loaded machine; a prompt reply
            // to the same write again is its own, though it reads as the first one's would.
            s = fixedScript(f, 300, 3, {latePhase(100, Phase::Jittered, 0, 0.3)});
            s.pacing = Pacing::AtOnce;
            s.writes = 1;
            s.repeatWrites = 0.5;
        } else if (name == QLatin1String("native writes with replies a few time-outs late")) {
            if (f != Framing::ModbusAscii)
                continue;
            s = fixedScript(Framing::Native, 100, 3, {latePhase(100, Phase::Jittered, 2, 12)});
            s.writes = 1;
        } else if (name == QLatin1String("native writes answered with other digits")) {
            if (f != Framing::ModbusAscii)
                continue;
            Phase echo = healthyPhase(60);
            // About three replies in ten carry digits other than those written. They come
            // promptly, so timing cannot give them away and only the comparison of the data can
            // keep them from confirming the write.
            echo.wrongEcho = 0.3;
            s = fixedScript(Framing::Native, 300, 2, {echo});
            s.writes = 1;
        }
        // Set last, so that it also replaces the class name that drawScript() gave to the row
        // taken from a seed.
        s.kind = name;
        out.push_back(s);
    }
    return out;
}

// The rows of lineBehaviours(). Each text has to match a branch of behaviourScripts() to the
// letter, and the same text is the key in knownFailures(); rename it in all three places together.
const char *const behaviours[] = {
    "a stray frame after one of the first reads",
    "replies later than every try from the opening",
    "replies later than seven time-outs",
    "a reply owed as the port is closed and opened again",
    "two unanswered reads, then replies 1.2 time-outs late",
    "a controller not heard yet answers a last try as the next call begins",
    "replies 4 to 5 time-outs late, 2 or 3 tries",
    "replies turn 1200 ms late while online",
    "replies turn four time-outs late, requests queued meanwhile",
    "replies turn four time-outs late, requests unheard meanwhile",
    "writes with replies a few time-outs late",
    "Trivolan writes with replies drifting from two to three time-outs late",
    "Trivolan writes with replies five time-outs late, handed over at once",
    "writes sent twice, replies within a third of the time-out",
    "native writes with replies a few time-outs late",
    "native writes answered with other digits",
    "one reply in five with a bad check",
    "one reply in ten sent twice",
    "replies 0 to 5 time-outs late at random, then prompt",
    "prompt replies paced, requests at once",
    "a controller that never answers",
    "a stray frame while the next request waits for its gap",
};

} // namespace

// Runs scripts through runScript() and judges them by the violations it returns. sweep() draws its
// scripts from seeds, lineBehaviours() takes the fixed rows, and both end in verifyInvariants().
// healthyLine() allows no violation and does not consult the table, and replaySeed() only prints.
class TestCommSimLine : public QObject
{
    Q_OBJECT
private slots:
    void sameSeedSameRun();
    void healthyLine_data();
    void healthyLine();
    void sweep_data();
    void sweep();
    void lineBehaviours_data();
    void lineBehaviours();
    void replaySeed();
};

// The replay of a failure and its shrinking both rest on this: if two runs of one script could
// differ, a printed seed would not lead back to the failure.
void TestCommSimLine::sameSeedSameRun()
{
    // The harness itself: a seed gives one run, event for event.
    for (uint32_t seed : {7u, 13u, 58u, 419u}) {
        const Script script = drawScript(QStringLiteral("everything"), seed);
        // Both runs record their events, as the comparison of the logs needs them. The check that
        // calls were made keeps two empty runs from passing as equal.
        const RunResult a = runScript(script, true), b = runScript(script, true);
        QVERIFY(a.calls > 0);
        QCOMPARE(a.log, b.log);
        QCOMPARE(a.own, b.own);
    }
}

void TestCommSimLine::healthyLine_data()
{
    QTest::addColumn<int>("framing");
    QTest::addColumn<int>("pacing");
    QTest::addColumn<int>("baud");
    // Four framings, two pacings and two baud rates give 16 rows. The enums travel as int and are
    // cast back in the test, which spares them a registration as Qt metatypes.
    for (const Framing f : {Framing::ModbusAscii, Framing::ModbusRtu, Framing::Trivolan, Framing::Native}) {
        for (const Pacing p : {Pacing::Line, Pacing::AtOnce}) {
            for (const int baud : {9600, 19200})
                QTest::addRow("%s, %s, %d", qPrintable(framingName(f)), qPrintable(pacingName(p)), baud)
                    << int(f) << int(p) << baud;
        }
    }
}

void TestCommSimLine::healthyLine()
{
    // A controller that answers every request at once, on a line that keeps the wire's
    // pace or hands frames over whole: every call has its own reply, reads, writes and
    // special-access brackets alike (a relock is not answered), and no invariant breaks.
    QFETCH(int, framing);
    QFETCH(int, pacing);
    QFETCH(int, baud);
    Script s;
    s.seed = 1;
    s.kind = QStringLiteral("a healthy line");
    s.framing = Framing(framing);
    s.pacing = Pacing(pacing);
    s.baud = baud;
    s.triesMin = 1;
    s.triesMax = 3;
    s.writes = 0.3;
    // A relock inside a bracket gets no reply, so these calls end up in the count of calls without
    // one.
    s.brackets = s.framing == Framing::Native ? 0 : 0.1;
    s.phases = {healthyPhase(100)};
    const RunResult r = runScript(s);
    // The message may be built even when the check passes, so front() must not be reached on an
    // empty list.
    QVERIFY2(r.violations.empty(),
             qPrintable(replay(s, r.violations.empty() ? QString() : r.violations.front().invariant)));
    QCOMPARE(r.wrong, 0);
    // Every call either has its own reply or none, which leaves no room for a reply with a bad
    // check.
    QCOMPARE(r.own + r.none, r.calls);
    // The sum above would also hold if nothing were ever answered; this bound limits the
    // unanswered calls to what the relocks account for.
    QVERIFY(r.own >= 90);
}

void TestCommSimLine::sweep_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("firstSeed");
    const int base = 1;
    for (const QString &kind : scriptKinds())
        QTest::newRow(qPrintable(kind)) << kind << base;
}

void TestCommSimLine::sweep()
{
    QFETCH(QString, kind);
    QFETCH(int, firstSeed);
    const int seeds = seedsPerKind();
    Tally t;
    std::map<QString, Script> firstFailure;
    QElapsedTimer clock;
    clock.start();
    double simulated = 0, meanReads = 0;
    for (int i = 0; i < seeds; ++i) {
        // The seed is all that sets one run apart from the next, so a failing one can be drawn
        // again by itself from its class and number.
        const Script script = drawScript(kind, uint32_t(firstSeed + i));
        const RunResult r = runScript(script);
        ++t.runs;
        t.calls += r.calls;
        t.tries += r.tries;
        t.wrong += r.wrong;
        simulated += r.simulatedSeconds;
        t.slowestOverTries = std::max(t.slowestOverTries, r.slowestOverTries);
        meanReads += r.meanReadMs;
        for (const Violation &v : r.violations) {
            t.failing[v.invariant].push_back(QString::number(script.seed));
            // emplace keeps the entry that is already there, so the script replayed for an
            // invariant is the one with the lowest failing seed.
            firstFailure.emplace(v.invariant, script);
        }
    }
    // The lower bound keeps the calls per second below from dividing by zero.
    const double seconds = std::max(1e-6, double(clock.nsecsElapsed()) / 1e9);
    qInfo().noquote() << QStringLiteral(
                             "\"%1\": seeds %2 to %3, %4 calls (%5 tries), %6 wrong; %7 calls/s, "
                             "%8 s simulated in %9 s; slowest call %10 x tries x time-out, mean read "
                             "%11 ms")
                             .arg(kind)
                             .arg(firstSeed)
                             .arg(firstSeed + seeds - 1)
                             .arg(t.calls)
                             .arg(t.tries)
                             .arg(t.wrong)
                             .arg(double(t.calls) / seconds, 0, 'f', 0)
                             .arg(simulated, 0, 'f', 0)
                             .arg(seconds, 0, 'f', 2)
                             .arg(t.slowestOverTries, 0, 'f', 2)
                             .arg(meanReads / std::max(1, seeds), 0, 'f', 1);
    // Comes after the summary, so that the figures of the class are printed even when an invariant
    // fails.
    verifyInvariants(kind, t, firstFailure);
}

void TestCommSimLine::lineBehaviours_data()
{
    QTest::addColumn<QString>("name");
    for (const char *name : behaviours)
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestCommSimLine::lineBehaviours()
{
    // Fixed runs, one per framing: the behaviours that broke the rules before.
    QFETCH(QString, name);
    Tally t;
    std::map<QString, Script> firstFailure;
    // One script per framing, or a single one for rows bound to one framing, so "runs" in the
    // messages is 3 or 1 here.
    for (const Script &script : behaviourScripts(name)) {
        const RunResult r = runScript(script);
        ++t.runs;
        t.calls += r.calls;
        t.wrong += r.wrong;
        qInfo().noquote() << QStringLiteral(
                                 "%1: %2 calls, %3 own, %4 wrong, %5 none, %6 bad check; slowest call "
                                 "%7 x tries x time-out, mean read %8 ms")
                                 .arg(framingName(script.framing))
                                 .arg(r.calls)
                                 .arg(r.own)
                                 .arg(r.wrong)
                                 .arg(r.none)
                                 .arg(r.badCheck)
                                 .arg(r.slowestOverTries, 0, 'f', 2)
                                 .arg(r.meanReadMs, 0, 'f', 1);
        for (const Violation &v : r.violations) {
            // The fixed rows are labelled by framing and not by seed, since the framing is what
            // tells the runs of one row apart.
            t.failing[v.invariant].push_back(framingName(script.framing));
            firstFailure.emplace(v.invariant, script);
        }
    }
    verifyInvariants(name, t, firstFailure);
}

void TestCommSimLine::replaySeed()
{
    const QString kind = qEnvironmentVariable("VQ_SIMLINE_KIND");
    bool ok = false;
    const uint32_t seed = uint32_t(qEnvironmentVariableIntValue("VQ_SIMLINE_SEED", &ok));
    // In an ordinary run of the whole test the variables are not set and this function is skipped.
    if (!ok || kind.isEmpty())
        QSKIP("VQ_SIMLINE_SEED and VQ_SIMLINE_KIND name a run to replay");
    // A fixed row: its name as the class, the framing's number as the seed.
    for (const Script &script : behaviourScripts(kind)) {
        // Native rows carry Framing::Native although they are built in the ModbusAscii turn, so
        // the number to give for them is that of Native.
        if (uint32_t(script.framing) == seed) {
            qInfo().noquote() << runScript(script, true).report(0);
            return;
        }
    }
    // Prints the whole run and checks nothing, so a replay passes even when the run breaks an
    // invariant.
    const RunResult r = runScript(drawScript(kind, seed), true);
    qInfo().noquote() << r.report(0);
}

QTEST_GUILESS_MAIN(TestCommSimLine)
#include "tst_commsimline.moc"
