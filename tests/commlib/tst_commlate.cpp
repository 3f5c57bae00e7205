// Late and missing replies against the simulated controller on a pseudo-terminal: a
// reply that comes after its try's time-out never answers a read of another register
// (but for the first reply later than anything seen, before the line has shown it),
// a controller a little late is still read, and a try that hears nothing costs nothing
// beyond itself.
#include "STDComm.h"
#include "Vq7rSimulator.h"

#include <QtTest>

#include <memory>

using namespace vq7rsim;

namespace {

constexpr int kTimeOut = 100;
// Registers read in turn (Modbus numbering) and the distinct values they hold.
const uint16_t kRegs[] = {0x0001, 0x0004, 0x0006};
const int16_t kValues[] = {200, 300, 400};

Protocol simProtocol(int selectProtocol)
{
    return selectProtocol == STDComm::ModbusRtu  ? Protocol::ModbusRtu
           : selectProtocol == STDComm::Trivolan ? Protocol::Trivolan
                                                 : Protocol::ModbusAscii;
}

struct Line
{
    std::unique_ptr<Simulator> sim;
    STDComm comm;
    int protocol = STDComm::ModbusAscii;

    bool open(int selectProtocol, const QString &fault)
    {
        protocol = selectProtocol;
        Config config;
        config.protocol = simProtocol(selectProtocol);
        config.dataBits = 8;
        config.parity = Parity::None;
        config.processRunning = false;
        // Replies take their line time, as on a real line: a reply can then be told from
        // one that came before its request could have crossed the line.
        config.pace = true;
        config.paceRequest = true;
        sim = std::make_unique<Simulator>(config);
        if (!sim->start())
            return false;
        for (int i = 0; i < 3; ++i)
            sim->setRegisterValue(kRegs[i], kValues[i]);
        if (!fault.isEmpty()) {
            Fault f;
            if (!f.parse(fault, nullptr))
                return false;
            sim->addFault(f);
        }
        qputenv("TAVRELCOMM_COM9", sim->slavePath().toLocal8Bit());
        comm.setComMsgCheck(true);
        comm.setEventsCheck(true);
        comm.setTimeOut(kTimeOut);
        comm.setPort(QStringLiteral("COM9"));
        comm.setDataBit(QStringLiteral("8"));
        comm.setPality(QStringLiteral("NONE"));
        comm.setSelectProtocol(int16_t(selectProtocol));
        return comm.PortOpen();
    }

    // A read of one register as the program makes it: buffers cleared, then the transaction.
    QString read(uint16_t reg, int tries)
    {
        comm.RecvBufClear();
        comm.SendBufClear();
        comm.setSelectProtocol(int16_t(protocol));
        if (protocol == STDComm::Trivolan) {
            const QString word = QStringLiteral("%1").arg(100 + 2 * reg, 5, 10, QLatin1Char('0'));
            return comm.RWcomm(QStringLiteral("01"), QString(), QStringLiteral("RD"), word + word, QString(),
                               int16_t(tries));
        }
        const QString item = QStringLiteral("%1").arg(reg, 4, 16, QLatin1Char('0')).toUpper() + "0001";
        return comm.RWcomm(QStringLiteral("01"), QString(), QStringLiteral("03"), item, QString(),
                           int16_t(tries));
    }

    // The relock that closes special access: never answered by the controller.
    QString relock()
    {
        comm.RecvBufClear();
        comm.SendBufClear();
        comm.setSelectProtocol(STDComm::Native);
        return comm.RWcomm(QStringLiteral("!"), QStringLiteral(" "), QStringLiteral("P"),
                           QStringLiteral("0000"), QStringLiteral("0000"), 2);
    }

    // The value a good read reply carries; -1 for no reply or a failed check.
    int valueOf(const QString &reply) const
    {
        if (reply.size() < 4)
            return -1;
        bool ok = false;
        const int v = comm.GetNData(reply, 1).toInt(&ok, 16);
        return ok ? int(int16_t(v)) : -2;
    }
};

} // namespace

class TestCommLate : public QObject
{
    Q_OBJECT
private slots:
    void lateRepliesAnswerOnlyTheirOwnRegister_data();
    void lateRepliesAnswerOnlyTheirOwnRegister();
    void silentTryCostsOnlyItself_data();
    void silentTryCostsOnlyItself();
};

void TestCommLate::lateRepliesAnswerOnlyTheirOwnRegister_data()
{
    QTest::addColumn<int>("protocol");
    QTest::addColumn<int>("lateMs"); // every reply comes this long after its request
    QTest::addColumn<int>("tries");
    QTest::addColumn<bool>("allRead");
    // Reads that may take another register's reply: the controller's first reply later
    // than the first settle can see, before any lateness was seen; never after.
    QTest::addColumn<int>("wrongAllowed");
    const struct
    {
        const char *name;
        int protocol;
    } framings[] = {
        {"ascii", STDComm::ModbusAscii}, {"rtu", STDComm::ModbusRtu}, {"trivolan", STDComm::Trivolan}};
    for (const auto &f : framings) {
        // Late by one to two time-outs: the second try takes the reply to the first.
        QTest::addRow("%s, late 1.5 time-outs, 3 tries", f.name)
            << f.protocol << kTimeOut * 3 / 2 << 3 << true << 0;
        // Later than two time-outs: the third try takes it.
        QTest::addRow("%s, late 2.5 time-outs, 3 tries", f.name)
            << f.protocol << kTimeOut * 5 / 2 << 3 << true << 0;
        // One try: each reply comes while the next read runs.
        QTest::addRow("%s, late 1.5 time-outs, 1 try", f.name)
            << f.protocol << kTimeOut * 3 / 2 << 1 << false << 0;
        QTest::addRow("%s, late 2.5 time-outs, 1 try", f.name)
            << f.protocol << kTimeOut * 5 / 2 << 1 << false << 2;
    }
}

void TestCommLate::lateRepliesAnswerOnlyTheirOwnRegister()
{
    QFETCH(int, protocol);
    QFETCH(int, lateMs);
    QFETCH(int, tries);
    QFETCH(bool, allRead);
    QFETCH(int, wrongAllowed);
    Line line;
    QVERIFY(line.open(protocol, QStringLiteral("late,ms=%1").arg(lateMs)));
    int read = 0;
    QStringList wrong;
    const int reads = 10;
    for (int n = 0; n < reads; ++n) {
        const int i = n % 3;
        const QString reply = line.read(kRegs[i], tries);
        const int value = line.valueOf(reply);
        if (value != -1 && value != kValues[i]) {
            const QString what = QStringLiteral("read %1 of register %2 answered %3 (%4)")
                                     .arg(n + 1)
                                     .arg(kRegs[i])
                                     .arg(value)
                                     .arg(QString::fromLatin1(reply.toLatin1().toHex()));
            // Back in step after the first few reads: the later reads are never wrong.
            QVERIFY2(n < reads - 3, qPrintable(what));
            wrong << what;
        }
        read += value == kValues[i];
    }
    QVERIFY2(wrong.size() <= wrongAllowed, qPrintable(wrong.join(QStringLiteral("; "))));
    if (allRead)
        QCOMPARE(read, reads);
}

void TestCommLate::silentTryCostsOnlyItself_data()
{
    QTest::addColumn<int>("protocol");
    QTest::addColumn<QString>("silent"); // "relock", or the register read without an answer
    QTest::newRow("ascii read") << int(STDComm::ModbusAscii) << "read";
    QTest::newRow("rtu read") << int(STDComm::ModbusRtu) << "read";
    QTest::newRow("trivolan read") << int(STDComm::Trivolan) << "read";
    QTest::newRow("ascii relock") << int(STDComm::ModbusAscii) << "relock";
    QTest::newRow("rtu relock") << int(STDComm::ModbusRtu) << "relock";
    QTest::newRow("trivolan relock") << int(STDComm::Trivolan) << "relock";
}

void TestCommLate::silentTryCostsOnlyItself()
{
    // On a controller that has answered before, the unanswered transaction sends its
    // tries and nothing else, and the read that follows at once is answered by its first
    // try. (Before any answer, a reply then may as well be the silent try's, answering
    // late: the simulated line's rows hold that case.)
    QFETCH(int, protocol);
    QFETCH(QString, silent);
    Line line;
    QVERIFY(line.open(protocol, QStringLiteral("silence,reg=0004")));
    QCOMPARE(line.valueOf(line.read(kRegs[0], 1)), int(kValues[0]));
    const bool relock = silent == QLatin1String("relock");
    const int tries = relock ? 2 : 3;
    QCOMPARE(relock ? line.relock() : line.read(kRegs[1], tries), QString());
    QVERIFY(line.sim->waitForExchanges(1 + tries, 1000));
    QCOMPARE(line.sim->exchanges().size(), 1 + tries);
    QCOMPARE(line.valueOf(line.read(kRegs[2], 1)), int(kValues[2]));
    QCOMPARE(line.valueOf(line.read(kRegs[0], 1)), int(kValues[0]));
    QCOMPARE(line.sim->exchanges().size(), 1 + tries + 2);
}

QTEST_GUILESS_MAIN(TestCommLate)
#include "tst_commlate.moc"
