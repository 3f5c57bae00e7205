// Misbehaving controllers on a paced pseudo-terminal: whatever the controller does, a
// read never returns another register's or another station's value, or a stale value of
// its own register; where the controller answers within the tries, the read is right.
#include "MisbehavingPeer.h"
#include "STDComm.h"
#include "Vq7rSimulator.h"

#include <QtTest>

#include <memory>

namespace {

constexpr int kTimeOut = 100;
const int kRegs[] = {0x0001, 0x0004, 0x0006};

enum Scenario {
    Late05,
    Late12,
    Late19,
    AlternateLatePrompt,
    AlternateLateSilent,
    Skipped,
    BusyWhileReplying,
    Queueing,
    JunkBefore,
    PartialBefore,
    OtherStationFirst,
    OneFarLate,
    EveryReplyAfterAllTries,
};

MisbehavingPeer::Plan makePlan(bool answer, int delayMs)
{
    MisbehavingPeer::Plan p;
    p.answer = answer;
    p.delayMs = delayMs;
    return p;
}

// A fixed scatter of requests the controller does not hear (about three in ten).
bool skipped(int n)
{
    return (n * 7 + 3) % 10 < 3;
}

struct Setup
{
    MisbehavingPeer::Planner planner;
    bool queueing = false;
    bool busy = false;
};

Setup setupFor(int scenario, MisbehavingPeer::Framing framing, int tries)
{
    using Plan = MisbehavingPeer::Plan;
    using Req = MisbehavingPeer::Request;
    const int t = kTimeOut;
    switch (scenario) {
    case Late05:
    case Late12:
    case Late19: {
        const int ms = scenario == Late05 ? t / 2 : scenario == Late12 ? t * 12 / 10 : t * 19 / 10;
        return {[ms](const Req &) { return makePlan(true, ms); }};
    }
    case AlternateLatePrompt:
        return {[t](const Req &r) { return makePlan(true, r.number % 2 == 0 ? t * 3 / 2 : 0); }};
    case AlternateLateSilent:
        return {[t](const Req &r) { return makePlan(r.number % 2 == 0, t * 3 / 2); }};
    case Skipped:
        return {[](const Req &r) { return makePlan(!skipped(r.number), 0); }};
    case BusyWhileReplying:
        return {[t](const Req &r) { return makePlan(!skipped(r.number), t * 13 / 10); }, false, true};
    case Queueing:
        return {[t](const Req &) { return makePlan(true, t * 12 / 10); }, true};
    case JunkBefore: {
        const QByteArray junk = framing == MisbehavingPeer::Rtu ? QByteArray("\x7E\x7E") : QByteArray("~~");
        return {[junk](const Req &) {
            Plan p;
            p.before = junk;
            return p;
        }};
    }
    case PartialBefore:
        return {[framing](const Req &r) {
            Plan p;
            // The first half of a reply to another register, cut off.
            const QByteArray other = MisbehavingPeer::readReply(
                framing, r.station, r.reg + 1, MisbehavingPeer::valueFor(r.station, r.reg + 1, r.number));
            p.before = other.left(other.size() / 2);
            return p;
        }};
    case OtherStationFirst:
        return {[](const Req &) {
            Plan p;
            p.strayFirst = true;
            return p;
        }};
    case OneFarLate:
        // The fourth request, once the line has shown its pace: 50 time-outs late.
        return {[t](const Req &r) { return makePlan(true, r.number == 3 ? 50 * t : 0); }};
    case EveryReplyAfterAllTries:
        return {[t, tries](const Req &) { return makePlan(true, (tries + 1) * t); }, true};
    }
    return {};
}

STDComm::Protocol protocolOf(MisbehavingPeer::Framing f)
{
    return f == MisbehavingPeer::Ascii ? STDComm::ModbusAscii
           : f == MisbehavingPeer::Rtu ? STDComm::ModbusRtu
                                       : STDComm::Trivolan;
}

void openLine(STDComm &comm, const QString &path, int protocol, int timeOut)
{
    qputenv("TAVRELCOMM_COM9", path.toLocal8Bit());
    comm.setComMsgCheck(true);
    comm.setEventsCheck(true);
    comm.setTimeOut(timeOut);
    comm.setPort(QStringLiteral("COM9"));
    comm.setBaudRate(QStringLiteral("9600"));
    comm.setDataBit(QStringLiteral("8"));
    comm.setPality(QStringLiteral("NONE"));
    comm.setSelectProtocol(int16_t(protocol));
    QVERIFY(comm.PortOpen());
}

// A read of one register of a station, as the program makes it.
QString readRegister(STDComm &comm, int protocol, int station, int reg, int tries)
{
    comm.RecvBufClear();
    comm.SendBufClear();
    comm.setSelectProtocol(int16_t(protocol));
    if (protocol == STDComm::Trivolan) {
        const QString word = QStringLiteral("%1").arg(100 + 2 * reg, 5, 10, QLatin1Char('0'));
        return comm.RWcomm(QStringLiteral("%1").arg(station, 2, 10, QLatin1Char('0')), QString(),
                           QStringLiteral("RD"), word + word, QString(), int16_t(tries));
    }
    const QString item = QStringLiteral("%1").arg(reg, 4, 16, QLatin1Char('0')).toUpper() + "0001";
    return comm.RWcomm(QStringLiteral("%1").arg(station, 2, 16, QLatin1Char('0')).toUpper(), QString(),
                       QStringLiteral("03"), item, QString(), int16_t(tries));
}

// The value a good read reply carries; -1 when there is none.
int valueOf(const STDComm &comm, const QString &reply)
{
    if (reply.size() < 4)
        return -1;
    bool ok = false;
    const int v = comm.GetNData(reply, 1).toInt(&ok, 16);
    return ok ? v : -1;
}

// Reads of the registers in turn from station 1: what they gave and how long they took.
struct Reads
{
    int reads = 0, right = 0, lost = 0;
    int lastWrong = -1;
    bool wrongInARow = false;
    qint64 slowestMs = 0;
    QStringList wrong;
};

Reads readInTurn(STDComm &comm, const MisbehavingPeer &peer, int protocol, int tries, int count,
                 qint64 runMs = 0)
{
    Reads r;
    QElapsedTimer clock, one;
    clock.start();
    while (r.reads < count || clock.elapsed() < runMs) {
        const int reg = kRegs[r.reads % 3];
        const int first = peer.requestsSeen();
        one.start();
        const int value = valueOf(comm, readRegister(comm, protocol, 1, reg, tries));
        r.slowestMs = std::max(r.slowestMs, one.elapsed());
        if (MisbehavingPeer::answers(value, 1, reg, first, peer.requestsSeen()))
            ++r.right;
        else if (value < 0)
            ++r.lost;
        else {
            r.wrong << QStringLiteral("read %1 of register %2 gave %3")
                           .arg(r.reads + 1)
                           .arg(reg)
                           .arg(value, 4, 16);
            r.wrongInARow = r.wrongInARow || r.lastWrong == r.reads - 1;
            r.lastWrong = r.reads;
        }
        ++r.reads;
    }
    qInfo("%d reads: %d right, %d lost, %d wrong; %d requests; slowest %lld ms", r.reads, r.right, r.lost,
          int(r.wrong.size()), peer.requestsSeen(), r.slowestMs);
    return r;
}

// CTest runs the table once per framing (VQ_TEST_FRAMING), so the three run side by side.
bool framingWanted(const char *name)
{
    const QByteArray wanted = qgetenv("VQ_TEST_FRAMING");
    return wanted.isEmpty() || wanted == name;
}

} // namespace

class TestCommAttribution : public QObject
{
    Q_OBJECT
private slots:
    void misbehavingControllers_data();
    void misbehavingControllers();
    void lateReplies_data();
    void lateReplies();
    void cutReplies_data();
    void cutReplies();
    void repeatedReplies_data();
    void repeatedReplies();
    void silentReadsOfOneRegister_data();
    void silentReadsOfOneRegister();
    void searchNeverReportsTheNextStation_data();
    void searchNeverReportsTheNextStation();
    void simulatorLateAfterSilence();
    void simulatorOneRegisterLate();
};

void TestCommAttribution::misbehavingControllers_data()
{
    QTest::addColumn<int>("framing");
    QTest::addColumn<int>("scenario");
    QTest::addColumn<int>("tries");
    QTest::addColumn<int>("lostAllowed"); // of the reads; -1: any
    // Wrong reads: none, but where the controller's first late reply comes after the
    // first settle could see it (it has seen no lateness yet): one read may take it,
    // two at most, and then the line is back in step.
    QTest::addColumn<int>("wrongAllowed");
    const struct
    {
        const char *name;
        int scenario;
        int lostOneTry; // -1: any
        int lostThreeTries;
        int wrongOneTry = 0;
        int wrongThreeTries = 0;
    } rows[] = {
        {"late 0.5 time-outs", Late05, 0, 0},
        {"late 1.2 time-outs", Late12, -1, 0},
        {"late 1.9 time-outs", Late19, -1, 0, 2, 0},
        // One try: each late read is lost; the read after it is right.
        {"alternately late and prompt", AlternateLatePrompt, 6, 0},
        {"alternately late and silent", AlternateLateSilent, -1, 0},
        {"skipped requests", Skipped, -1, 1},
        {"busy while it replies", BusyWhileReplying, -1, -1},
        {"queueing", Queueing, -1, -1},
        {"junk before the reply", JunkBefore, 0, 0},
        {"a cut frame before the reply", PartialBefore, 0, 0},
        {"another station answers first", OtherStationFirst, 0, 0},
        {"one reply 50 time-outs late", OneFarLate, 2, 2, 2, 2},
        {"every reply after all tries", EveryReplyAfterAllTries, -1, -1, 2, 2},
    };
    const struct
    {
        const char *name;
        int framing;
    } framings[] = {{"ascii", MisbehavingPeer::Ascii},
                    {"rtu", MisbehavingPeer::Rtu},
                    {"trivolan", MisbehavingPeer::Trivolan}};
    for (const auto &row : rows) {
        for (const auto &f : framings) {
            if (!framingWanted(f.name))
                continue;
            QTest::addRow("%s, %s, 1 try", f.name, row.name)
                << f.framing << row.scenario << 1 << row.lostOneTry << row.wrongOneTry;
            QTest::addRow("%s, %s, 3 tries", f.name, row.name)
                << f.framing << row.scenario << 3 << row.lostThreeTries << row.wrongThreeTries;
        }
    }
}

void TestCommAttribution::misbehavingControllers()
{
    QFETCH(int, framing);
    QFETCH(int, scenario);
    QFETCH(int, tries);
    QFETCH(int, lostAllowed);
    QFETCH(int, wrongAllowed);
    const auto f = MisbehavingPeer::Framing(framing);
    const Setup setup = setupFor(scenario, f, tries);
    MisbehavingPeer peer(f, setup.planner, setup.queueing, setup.busy);
    STDComm comm;
    const int protocol = protocolOf(f);
    openLine(comm, peer.path(), protocol, kTimeOut);

    // The far-late reply must have come and gone while the reads go on.
    const qint64 runMs = scenario == OneFarLate ? 56 * kTimeOut : 0;
    const Reads r = readInTurn(comm, peer, protocol, tries, 12, runMs);
    const QStringList &wrong = r.wrong;
    const int lastWrong = r.lastWrong, lost = r.lost, reads = r.reads;
    QVERIFY2(wrong.size() <= wrongAllowed, qPrintable(wrong.join(QStringLiteral("; "))));
    // Back in step: the wrong reads, if any, are among the first few.
    QVERIFY2(lastWrong < 6 || scenario == OneFarLate, qPrintable(wrong.join(QStringLiteral("; "))));
    if (lostAllowed >= 0)
        QVERIFY2(lost <= lostAllowed, qPrintable(QStringLiteral("%1 of %2 reads lost").arg(lost).arg(reads)));
}

// The framings CTest asks for, with their names.
QList<QPair<const char *, int>> wantedFramings()
{
    QList<QPair<const char *, int>> out;
    for (const auto &f :
         {qMakePair("ascii", int(MisbehavingPeer::Ascii)), qMakePair("rtu", int(MisbehavingPeer::Rtu)),
          qMakePair("trivolan", int(MisbehavingPeer::Trivolan))}) {
        if (framingWanted(f.first))
            out << f;
    }
    return out;
}

void TestCommAttribution::lateReplies_data()
{
    QTest::addColumn<int>("framing");
    QTest::addColumn<int>("tenthsLate"); // of a time-out
    QTest::addColumn<int>("tries");
    for (const auto &f : wantedFramings()) {
        for (int tenths : {43, 50, 57}) {
            for (int tries = 1; tries <= 3; ++tries)
                QTest::addRow("%s, %d.%d time-outs late, %d tries", f.first, tenths / 10, tenths % 10, tries)
                    << f.second << tenths << tries;
        }
    }
}

void TestCommAttribution::lateReplies()
{
    // Every reply later than all the tries and the settle after them: the first one may
    // be taken by a read of the same shape, once; the line then knows the pace.
    QFETCH(int, framing);
    QFETCH(int, tenthsLate);
    QFETCH(int, tries);
    const auto f = MisbehavingPeer::Framing(framing);
    MisbehavingPeer peer(f, [tenthsLate](const MisbehavingPeer::Request &) {
        return makePlan(true, kTimeOut * tenthsLate / 10);
    });
    STDComm comm;
    const int protocol = protocolOf(f);
    openLine(comm, peer.path(), protocol, kTimeOut);
    const Reads r = readInTurn(comm, peer, protocol, tries, 12);
    QVERIFY2(r.wrong.size() <= 1, qPrintable(r.wrong.join(QStringLiteral("; "))));
}

void TestCommAttribution::cutReplies_data()
{
    QTest::addColumn<int>("framing");
    QTest::addColumn<int>("every"); // one reply in this many is cut short
    for (const auto &f : wantedFramings()) {
        QTest::addRow("%s, 1 reply in 10 cut short", f.first) << f.second << 10;
        QTest::addRow("%s, 1 reply in 2 cut short", f.first) << f.second << 2;
    }
}

void TestCommAttribution::cutReplies()
{
    // Half a reply, then nothing: the read takes its next try. What the line learns of
    // the controller's lateness stays what it is, so no read grows slower than the last.
    QFETCH(int, framing);
    QFETCH(int, every);
    const auto f = MisbehavingPeer::Framing(framing);
    MisbehavingPeer peer(f, [every](const MisbehavingPeer::Request &r) {
        MisbehavingPeer::Plan p;
        p.cut = r.number % every == 0;
        return p;
    });
    STDComm comm;
    const int protocol = protocolOf(f);
    openLine(comm, peer.path(), protocol, kTimeOut);
    const Reads r = readInTurn(comm, peer, protocol, 3, 100);
    QVERIFY2(r.wrong.isEmpty(), qPrintable(r.wrong.join(QStringLiteral("; "))));
    QCOMPARE(r.lost, 0);
    QVERIFY2(r.slowestMs <= 8 * kTimeOut, qPrintable(QStringLiteral("a read took %1 ms").arg(r.slowestMs)));
}

void TestCommAttribution::repeatedReplies_data()
{
    QTest::addColumn<int>("framing");
    QTest::addColumn<int>("tries");
    for (const auto &f : wantedFramings()) {
        QTest::addRow("%s, 1 try", f.first) << f.second << 1;
        QTest::addRow("%s, 3 tries", f.first) << f.second << 3;
    }
}

void TestCommAttribution::repeatedReplies()
{
    // Every reply sent again 150 to 400 ms after it: once a copy has been seen, the next
    // read that could take one waits for it first.
    QFETCH(int, framing);
    QFETCH(int, tries);
    const auto f = MisbehavingPeer::Framing(framing);
    MisbehavingPeer peer(f, [](const MisbehavingPeer::Request &r) {
        MisbehavingPeer::Plan p;
        p.repeatMs = 150 + r.number * 83 % 251;
        return p;
    });
    STDComm comm;
    const int protocol = protocolOf(f);
    openLine(comm, peer.path(), protocol, kTimeOut);
    const Reads r = readInTurn(comm, peer, protocol, tries, 40);
    QVERIFY2(r.wrong.size() <= 1, qPrintable(r.wrong.join(QStringLiteral("; "))));
}

void TestCommAttribution::silentReadsOfOneRegister_data()
{
    QTest::addColumn<int>("framing");
    for (const auto &f : wantedFramings())
        QTest::addRow("%s", f.first) << f.second;
}

void TestCommAttribution::silentReadsOfOneRegister()
{
    // A controller that answers nothing: each read of the same register costs its tries
    // (and the little the settle before it adds), not a time-out more.
    QFETCH(int, framing);
    const auto f = MisbehavingPeer::Framing(framing);
    MisbehavingPeer peer(f, [](const MisbehavingPeer::Request &) { return makePlan(false, 0); });
    STDComm comm;
    const int protocol = protocolOf(f);
    constexpr int timeOut = 300, tries = 3;
    openLine(comm, peer.path(), protocol, timeOut);
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer t;
        t.start();
        const int seenBefore = peer.requestsSeen();
        QCOMPARE(valueOf(comm, readRegister(comm, protocol, 1, 1, tries)), -1);
        // The time itself is shown by bench_silent and bounded on the simulated line;
        // here, that the read sent its tries and nothing more.
        qInfo("read %d: %lld ms", i + 1, t.elapsed());
        QCOMPARE(peer.requestsSeen() - seenBefore, tries);
    }
}

void TestCommAttribution::searchNeverReportsTheNextStation_data()
{
    QTest::addColumn<int>("framing");
    if (framingWanted("ascii"))
        QTest::newRow("ascii") << int(MisbehavingPeer::Ascii);
    if (framingWanted("rtu"))
        QTest::newRow("rtu") << int(MisbehavingPeer::Rtu);
    if (framingWanted("trivolan"))
        QTest::newRow("trivolan") << int(MisbehavingPeer::Trivolan);
}

void TestCommAttribution::searchNeverReportsTheNextStation()
{
    // Station 5 answers only its third probe, 1.2 time-outs late: the probes of
    // station 6 must not take that reply for their own.
    QFETCH(int, framing);
    const auto f = MisbehavingPeer::Framing(framing);
    auto probesOf5 = std::make_shared<std::atomic<int>>(0);
    MisbehavingPeer peer(f, [probesOf5](const MisbehavingPeer::Request &r) {
        MisbehavingPeer::Plan p;
        p.answer = r.station == 5 && (*probesOf5)++ == 2;
        p.delayMs = kTimeOut * 12 / 10;
        return p;
    });
    STDComm comm;
    const int protocol = protocolOf(f);
    openLine(comm, peer.path(), protocol, kTimeOut);
    for (int station = 1; station <= 8; ++station) {
        const int value = valueOf(comm, readRegister(comm, protocol, station, 1, 3));
        QVERIFY2(value < 0 || MisbehavingPeer::answers(value, station, 1, 0, peer.requestsSeen()),
                 qPrintable(QStringLiteral("station %1 answered with %2").arg(station).arg(value, 4, 16)));
        QVERIFY2(value < 0 || station == 5, qPrintable(QStringLiteral("station %1 reported").arg(station)));
    }
}

void TestCommAttribution::simulatorLateAfterSilence()
{
    // Register 0001 is silent on two tries and answers its third 60 ms after that try's
    // time-out; register 0006 is then silent once: its read must never take 0001's value.
    if (!framingWanted("ascii"))
        QSKIP("run with the Modbus ASCII table");
    using namespace vq7rsim;
    Config config;
    config.protocol = Protocol::ModbusAscii;
    config.dataBits = 8;
    config.parity = Parity::None;
    config.pace = true;
    config.paceRequest = true;
    config.processRunning = false;
    Simulator sim(config);
    QVERIFY(sim.start());
    sim.setRegisterValue(0x0001, 100);
    sim.setRegisterValue(0x0006, 600);
    for (const char *text : {"silence,reg=0001,after=1,times=2", "late,ms=360,reg=0001,after=3,times=1",
                             "silence,reg=0006,after=1,times=1"}) {
        Fault fault;
        QVERIFY(fault.parse(QString::fromLatin1(text), nullptr));
        sim.addFault(fault);
    }
    STDComm comm;
    openLine(comm, sim.slavePath(), STDComm::ModbusAscii, 300);
    auto read = [&](int reg) { return valueOf(comm, readRegister(comm, STDComm::ModbusAscii, 1, reg, 3)); };
    QCOMPARE(read(0x0001), 100);
    QCOMPARE(read(0x0006), 600);
    const int first = read(0x0001);
    QVERIFY(first == 100 || first < 0);
    QCOMPARE(read(0x0006), 600);
}

void TestCommAttribution::simulatorOneRegisterLate()
{
    // One set value answers 1200 ms late at a 300 ms time-out: an upload reads it (three
    // tries, every reply after them, queued by the controller) and then the registers
    // after it, which must each get their own values.
    using namespace vq7rsim;
    const QByteArray framing = qgetenv("VQ_TEST_FRAMING");
    const bool trivolan = framing == "trivolan";
    const bool rtu = framing == "rtu";
    Config config;
    config.protocol = trivolan ? Protocol::Trivolan : rtu ? Protocol::ModbusRtu : Protocol::ModbusAscii;
    config.dataBits = 8;
    config.parity = Parity::None;
    config.processRunning = false;
    Simulator sim(config);
    QVERIFY(sim.start());
    for (int reg = 4; reg <= 8; ++reg)
        sim.setRegisterValue(uint16_t(reg), int16_t(reg * 100));
    Fault fault;
    QVERIFY(fault.parse(QStringLiteral("late,ms=1200,reg=0004,after=1"), nullptr));
    sim.addFault(fault);
    const int protocol = trivolan ? STDComm::Trivolan : rtu ? STDComm::ModbusRtu : STDComm::ModbusAscii;
    STDComm comm;
    openLine(comm, sim.slavePath(), protocol, 300);
    auto read = [&](int reg) { return valueOf(comm, readRegister(comm, protocol, 1, reg, 3)); };
    for (int reg = 4; reg <= 8; ++reg)
        QCOMPARE(read(reg), reg * 100); // a prompt round first: the controller's pace is known
    QCOMPARE(read(4), -1);
    for (int reg = 5; reg <= 8; ++reg) {
        const int value = read(reg);
        QVERIFY2(value < 0 || value == reg * 100,
                 qPrintable(QStringLiteral("register %1 read as %2").arg(reg).arg(value)));
    }
    for (int reg = 5; reg <= 8; ++reg)
        QCOMPARE(read(reg), reg * 100);
}

QTEST_GUILESS_MAIN(TestCommAttribution)
#include "tst_commattribution.moc"
