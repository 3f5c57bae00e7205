// The communication library against the simulated controller on a pseudo-terminal:
// every framing and check character is computed independently on each side.
#include "CommClock.h"
#include "STDComm.h"
#include "Vq7rSimulator.h"

#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

#include <QElapsedTimer>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

using namespace vq7rsim;

namespace {

// The library returns this single character for a reply whose check is wrong.
const QString kEsc(QChar(27));
const QString kAck(QChar(6));
const QString kNak(QChar(21));
const QString kEtx(QChar(3));
// The library hands an RTU reply over as colon text, with two FF characters where an ASCII reply
// has its check digits.
const QString kRtuTail = QStringLiteral("\xFF\xFF\r\n");

Protocol simProtocol(int selectProtocol)
{
    // A selection other than RTU or Trivolan falls to Modbus ASCII.
    return selectProtocol == STDComm::ModbusRtu  ? Protocol::ModbusRtu
           : selectProtocol == STDComm::Trivolan ? Protocol::Trivolan
                                                 : Protocol::ModbusAscii;
}

// The process is off and the unlock word is given, so replies depend neither on time nor on a
// stored setting.
Config quietConfig(Protocol protocol, int station = 1)
{
    Config c;
    c.protocol = protocol;
    c.station = station;
    c.processRunning = false;
    c.unlockWord = 0x1234;
    return c;
}

// One simulator and one library object talking to it as COM9.
struct Rig
{
    // Declared before comm and so destroyed after it: the library object goes while the simulator
    // is still there. It is a pointer because its configuration is known only in open.
    std::unique_ptr<Simulator> sim;
    STDComm comm;

    // Brings up both ends and returns false if either fails. The simulator must be started first,
    // because its device path exists only then.
    bool open(const Config &config, int selectProtocol, const QString &baud = QStringLiteral("9600"),
              const QString &stopBits = QStringLiteral("1"))
    {
        sim = std::make_unique<Simulator>(config);
        if (!sim->start())
            return false;
        // 200 is 00C8, the value that the expected replies carry.
        sim->setRegisterValue(0x0001, 200);
        // This variable maps the name COM9 to the pseudo-terminal, so it must be set before
        // PortOpen looks for the port.
        qputenv("TAVRELCOMM_COM9", sim->slavePath().toLocal8Bit());
        comm.setComMsgCheck(true);
        comm.setEventsCheck(true);
        // Milliseconds for each try. A request with the default three tries that stays unanswered
        // takes about 0.9 s.
        comm.setTimeOut(300);
        comm.setPort(QStringLiteral("COM9"));
        comm.setBaudRate(baud);
        comm.setDataBit(QStringLiteral("8"));
        comm.setPality(QStringLiteral("NONE"));
        comm.setStopBit(stopBits);
        comm.setSelectProtocol(int16_t(selectProtocol));
        return comm.PortOpen();
    }

    // Makes one transaction of up to the given number of tries and returns the library's reply
    // text, which is empty when no try was answered.
    QString rw(const QString &addr, const QString &cmd, const QString &item, const QString &data,
               int tries = 3)
    {
        // Both buffers are emptied first, so that nothing left from an earlier call is taken for
        // part of this one.
        comm.RecvBufClear();
        comm.SendBufClear();
        // A one-letter command is a native one and needs a space after the address, as in "!
        // aFC32"; two-letter commands follow the address directly.
        return comm.RWcomm(addr, cmd.size() == 1 ? QStringLiteral(" ") : QString(), cmd, item, data,
                           int16_t(tries));
    }
};

} // namespace

class SimOverStdComm : public QObject
{
    Q_OBJECT

private slots:
    void requests_data();
    void requests();
    void specialAccessBracket_data();
    void specialAccessBracket();
    void nativeLateRepliesNameTheirRequest_data();
    void nativeLateRepliesNameTheirRequest();
    void lineSettings_data();
    void lineSettings();
    void faults_data();
    void faults();
    void deviceVanishes();
    void recordKeepsLatest();
    void recordReadWhileServing();
    void abortEndsTheTransaction_data();
    void abortEndsTheTransaction();
    void stopWakesTheWait_data();
    void stopWakesTheWait();
    void pacedRepliesTakeTheirLineTime_data();
    void pacedRepliesTakeTheirLineTime();
};

void SimOverStdComm::requests_data()
{
    QTest::addColumn<int>("protocol");
    QTest::addColumn<int>("station");
    QTest::addColumn<bool>("keyOperation");
    QTest::addColumn<QString>("addr");
    QTest::addColumn<QString>("cmd");
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("data");
    QTest::addColumn<QString>("expected");

    const int ascii = STDComm::ModbusAscii, rtu = STDComm::ModbusRtu, tri = STDComm::Trivolan;
    // Turns the plain strings into the column types in one place, since a value streamed with the
    // wrong type would abort the test.
    auto row = [](const char *name, int protocol, int station, bool key, const char *addr, const char *cmd,
                  const char *item, const char *data, const QString &expected) {
        QTest::newRow(name) << protocol << station << key << QString::fromLatin1(addr)
                            << QString::fromLatin1(cmd) << QString::fromLatin1(item)
                            << QString::fromLatin1(data) << expected;
    };
    // The value 00C8 is 200, and the bytes 01, 03, 02, 00 and C8 add up to CE, which gives the
    // check 32.
    row("ascii read SV", ascii, 1, false, "01", "03", "00010001", "", ":01030200C832\r\n");
    row("ascii write SV", ascii, 1, false, "01", "06", "0001", "00C8", ":0106000100C830\r\n");
    // Modbus writes the station in hex, so station 10 is 0A. The Trivolan row for the same station
    // uses decimal 10.
    row("ascii station 10", ascii, 10, false, "0A", "03", "00010001", "", ":0A030200C829\r\n");
    row("ascii option word 1", ascii, 1, false, "01", "03", "00A10001", "", ":0103020025D5\r\n");
    row("ascii register 0000 read", ascii, 1, false, "01", "03", "00000001", "", ":0103020100F9\r\n");
    // By default a zero written to register 0000 is echoed like another write; Trivolan answers
    // the same write with error 40.
    row("ascii periodic 0000 write", ascii, 1, false, "01", "06", "0000", "0000", ":010600000000F9\r\n");
    row("ascii transfer flag", ascii, 1, false, "01", "06", "0070", "0001", ":01060070000188\r\n");
    // Register 0084 is not served: the function comes back as 83 with exception code 02.
    row("ascii unknown register", ascii, 1, false, "01", "03", "00840001", "", ":0183027A\r\n");
    // While the keys are in use a write is refused with code 12, but the next row shows that a
    // read is still answered.
    row("ascii key refusal", ascii, 1, true, "01", "06", "0001", "00C8", ":01861267\r\n");
    row("ascii read while keys operated", ascii, 1, true, "01", "03", "00010001", "", ":01030200C832\r\n");
    // A request for another station gets no reply at all, so the result is empty after the tries
    // have run out.
    row("ascii other station", ascii, 1, false, "02", "03", "00010001", "", "");
    row("rtu read SV", rtu, 1, false, "01", "03", "00010001", "", ":01030200C8" + kRtuTail);
    row("rtu write SV", rtu, 1, false, "01", "06", "0001", "00C8", ":0106000100C8" + kRtuTail);
    row("rtu key refusal", rtu, 1, true, "01", "06", "0001", "00C8", ":018612" + kRtuTail);
    row("rtu unknown register", rtu, 1, false, "01", "03", "00840001", "", ":018302" + kRtuTail);
    row("rtu other station", rtu, 1, false, "03", "03", "00010001", "", "");
    // SV is register 1 and thus data word 100 + 2 = 102, given as first and last word. The reply
    // has the low byte first: C800 is 200.
    row("trivolan read SV", tri, 1, false, "01", "RD", "0010200102", "", "%01$RDC8006D\r");
    row("trivolan write SV", tri, 1, false, "01", "WD", "0010200102", "C800", "%01$WD13\r");
    row("trivolan station 10", tri, 10, false, "10", "RD", "0010200102", "", "%10$RDC8006D\r");
    row("trivolan station 05", tri, 5, false, "05", "RD", "0010200102", "", "%05$RDC80069\r");
    // The station must have two digits. With one the request is not answered, although the number
    // is the right one.
    row("trivolan one-digit station", tri, 5, false, "5", "RD", "0010200102", "", "");
    row("trivolan periodic 0000 write", tri, 1, false, "01", "WD", "0010000100", "0000", "%01!4001\r");
    // The unlock word 1234 goes out as 3412, low byte first like other data.
    row("trivolan unlock word", tri, 1, false, "01", "WD", "0010000100", "3412", "%01$WD13\r");
    row("trivolan key refusal", tri, 1, true, "01", "WD", "0010200102", "C800", "%01!6300\r");
    // Registers sit on the even word numbers, so word 101 lies between two of them and is refused
    // with error 61.
    row("trivolan odd word number", tri, 1, false, "01", "RD", "0010100101", "", "%01!6102\r");
}

void SimOverStdComm::requests()
{
    QFETCH(int, protocol);
    QFETCH(int, station);
    QFETCH(bool, keyOperation);
    QFETCH(QString, addr);
    QFETCH(QString, cmd);
    QFETCH(QString, item);
    QFETCH(QString, data);
    QFETCH(QString, expected);

    Rig rig;
    QVERIFY(rig.open(quietConfig(simProtocol(protocol), station), protocol));
    // Stands for somebody working at the front panel, which makes the controller refuse writes.
    rig.sim->setKeyOperation(keyOperation);
    // Rows that expect no reply run through all three tries before the empty result comes back.
    QCOMPARE(rig.rw(addr, cmd, item, data), expected);
    if (cmd == QLatin1String("06") && !keyOperation && item == QLatin1String("0001"))
        QCOMPARE(rig.sim->registerValue(0x0001), int16_t(200));
}

void SimOverStdComm::specialAccessBracket_data()
{
    QTest::addColumn<int>("protocol");
    QTest::addColumn<QString>("addr");
    QTest::addColumn<QString>("write");
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("unlock");
    QTest::addColumn<QString>("accepted");
    // The unlock word is written in the line's own protocol, and each reply is the ordinary one
    // for an accepted write. The bytes 01, 06, 12 and 34 add up to 4D, so the check is B3.
    QTest::newRow("ascii") << int(STDComm::ModbusAscii) << "01"
                           << "06"
                           << "0000"
                           << "1234"
                           << ":010600001234B3\r\n";
    QTest::newRow("rtu") << int(STDComm::ModbusRtu) << "01"
                         << "06"
                         << "0000"
                         << "1234"
                         << ":010600001234" + kRtuTail;
    // Trivolan sends every data word low byte first, the unlock word too.
    QTest::newRow("trivolan") << int(STDComm::Trivolan) << "01"
                              << "WD"
                              << "0010000100"
                              << "3412"
                              << "%01$WD13\r";
}

// Walks through one round of special access: refused while locked, unlocked by the line's
// protocol, used by native requests, and locked again by a native one. The steps build on each
// other, so their order matters.
void SimOverStdComm::specialAccessBracket()
{
    QFETCH(int, protocol);
    QFETCH(QString, addr);
    QFETCH(QString, write);
    QFETCH(QString, item);
    QFETCH(QString, unlock);
    QFETCH(QString, accepted);

    Rig rig;
    QVERIFY(rig.open(quietConfig(simProtocol(protocol)), protocol));
    // Only the library changes its protocol for the one request and then goes back. The simulator
    // stays as configured, since it takes native frames beside its own.
    auto native = [&](const QString &cmd, const QString &nitem, const QString &data, int tries) {
        rig.comm.setSelectProtocol(STDComm::Native);
        const QString reply = rig.rw(QStringLiteral("!"), cmd, nitem, data, tries);
        rig.comm.setSelectProtocol(int16_t(protocol));
        return reply;
    };

    rig.comm.setTimeOut(400);
    // Before the unlock the read is refused. The reply repeats command and item without a value;
    // its characters add up to 0x190, which gives the check 70.
    QCOMPARE(native("a", "FC32", "", 1), kNak + "! aFC3270" + kEtx);

    rig.comm.setTimeOut(300);
    QCOMPARE(rig.rw(addr, write, item, unlock, 2), accepted);
    QVERIFY(rig.sim->isUnlocked());

    rig.comm.setTimeOut(400);
    // A write is confirmed by its own text with a new check, a read by its request with the value
    // added. The read of FC32 below returns the 00C8 written here.
    QCOMPARE(native("q", "FC32", "00C8", 3), kAck + "! qFC3200C885" + kEtx);
    QCOMPARE(native("r", "001D", "00C8", 3), kAck + "! r001D00C89D" + kEtx);
    QCOMPARE(native("a", "FC32", "", 3), kAck + "! aFC3200C895" + kEtx);
    QCOMPARE(native("`", "FF13", "", 1), kAck + "! `FF130000AF" + kEtx);
    QCOMPARE(rig.sim->specialValue(Special::SV2), int16_t(200));

    // The relock is accepted by saying nothing: both tries run out.
    rig.comm.setTimeOut(300);
    // The record is emptied so that it holds the relock requests alone.
    rig.sim->clearExchanges();
    QCOMPARE(native("P", "0000", "0000", 2), QString());
    QVERIFY(!rig.sim->isUnlocked());
    const QList<Exchange> log = rig.sim->exchanges();
    // Both tries reached the controller, although the library saw no answer to either.
    QCOMPARE(log.size(), 2);
    for (const Exchange &e : log) {
        QCOMPARE(e.framing, Framing::Native);
        // Both tries must have sent the very same bytes, and the note tells an accepted relock
        // from a request that was merely ignored.
        QCOMPARE(e.request, QByteArray("\x02! P00000000EF\x03"));
        QCOMPARE(e.note, QStringLiteral("relock accepted"));
    }
}

void SimOverStdComm::nativeLateRepliesNameTheirRequest_data()
{
    // The first native request of the bracket is answered 1.7 s late, after all its tries
    // (3 x 400 ms) have run out; the controller answers the requests after it in turn.
    // The next request must take only a reply that names it.
    QTest::addColumn<QString>("lateCmd");
    QTest::addColumn<QString>("lateItem");
    QTest::addColumn<QString>("lateData");
    QTest::addColumn<QString>("nextCmd");
    QTest::addColumn<QString>("nextItem");
    QTest::addColumn<QString>("nextData");
    QTest::addColumn<int>("nextTries");
    QTest::addColumn<int>("nextTimeOut");
    // The text is without start byte, check and end byte; the test adds those.
    QTest::addColumn<QString>("expected"); // body of the ACK expected; empty: no reply
    // The late reply comes 1700 - 1200 = 500 ms after the next request begins, so it falls into
    // its second try of 400 ms. Here item and value agree with the read, and only the command
    // letter tells them apart.
    QTest::newRow("a write's echo is not a read's value") << "q"
                                                          << "FC32"
                                                          << "00C8"
                                                          << "a"
                                                          << "FC32"
                                                          << "" << 3 << 400 << "! aFC3200C8";
    // The command is the same in both, so only the item, FC32 against FC34, shows that the late
    // echo is not the confirmation.
    QTest::newRow("a write is not confirmed by another item's echo") << "q"
                                                                     << "FC32"
                                                                     << "00C8"
                                                                     << "q"
                                                                     << "FC34"
                                                                     << "0064" << 3 << 400 << "! qFC340064";
    // Command and item both differ here: a reply to a read must not pass for a completed write.
    QTest::newRow("a write is not confirmed by a read's reply") << "a"
                                                                << "FC34"
                                                                << ""
                                                                << "q"
                                                                << "FC32"
                                                                << "00C8" << 3 << 400 << "! qFC3200C8";
    // With tries of 300 ms the late reply lands in the second one. The relock expects silence, so
    // a reply taken here would look like an answer to it.
    QTest::newRow("the relock is not answered by a read's reply") << "a"
                                                                  << "FC32"
                                                                  << ""
                                                                  << "P"
                                                                  << "0000"
                                                                  << "0000" << 2 << 300 << "";
}

void SimOverStdComm::nativeLateRepliesNameTheirRequest()
{
    QFETCH(QString, lateCmd);
    QFETCH(QString, lateItem);
    QFETCH(QString, lateData);
    QFETCH(QString, nextCmd);
    QFETCH(QString, nextItem);
    QFETCH(QString, nextData);
    QFETCH(int, nextTries);
    QFETCH(int, nextTimeOut);
    QFETCH(QString, expected);

    Rig rig;
    QVERIFY(rig.open(quietConfig(Protocol::ModbusAscii), STDComm::ModbusAscii));
    // Without this unlock the native requests would be refused instead of carried out.
    QCOMPARE(
        rig.rw(QStringLiteral("01"), QStringLiteral("06"), QStringLiteral("0000"), QStringLiteral("1234"), 2),
        QStringLiteral(":010600001234B3\r\n"));
    QVERIFY(rig.sim->isUnlocked());
    Fault late;
    QString error;
    // The fault acts once and on native frames only, so it catches the first try of the next
    // native request and leaves the later ones alone.
    QVERIFY2(late.parse(QStringLiteral("late,ms=1700,times=1,native"), &error), qPrintable(error));
    rig.sim->addFault(late);

    rig.comm.setSelectProtocol(STDComm::Native);
    rig.comm.setTimeOut(400);
    // All three tries end after 1200 ms, before the delayed reply leaves, so the library gives up
    // with an empty result.
    QCOMPARE(rig.rw(QStringLiteral("!"), lateCmd, lateItem, lateData, 3), QString());
    rig.comm.setTimeOut(nextTimeOut);
    const QString reply = rig.rw(QStringLiteral("!"), nextCmd, nextItem, nextData, nextTries);
    // The check is worked out from the expected body, so the rows need not spell it out.
    QCOMPARE(reply,
             expected.isEmpty() ? QString() : kAck + expected + STDComm::MakeSumCheck(expected) + kEtx);
}

void SimOverStdComm::lineSettings_data()
{
    QTest::addColumn<QString>("baud");
    QTest::addColumn<QString>("stopBits");
    QTest::addColumn<bool>("answered");
    QTest::newRow("as configured") << "9600"
                                   << "1" << true;
    // With a different speed the controller stays silent, as it would on a real line that it
    // cannot read.
    QTest::newRow("other speed") << "19200"
                                 << "1" << false;
    QTest::newRow("other stop bits") << "9600"
                                     << "2" << false;
}

void SimOverStdComm::lineSettings()
{
    QFETCH(QString, baud);
    QFETCH(QString, stopBits);
    QFETCH(bool, answered);

    Rig rig;
    QVERIFY(rig.open(quietConfig(Protocol::ModbusAscii), STDComm::ModbusAscii, baud, stopBits));
    // One try only, so that the record holds exactly one request.
    const QString reply =
        rig.rw(QStringLiteral("01"), QStringLiteral("03"), QStringLiteral("00010001"), QString(), 1);
    QCOMPARE(!reply.isEmpty(), answered);
    const QList<Exchange> log = rig.sim->exchanges();
    QCOMPARE(log.size(), 1);
    // A request that came in with the wrong settings is still recorded, and its note gives the
    // reason for the silence.
    QCOMPARE(log.first().note.startsWith(QLatin1String("line settings differ")), !answered);
}

void SimOverStdComm::faults_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("protocol");
    QTest::addColumn<QString>("cmd");
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("data");
    QTest::addColumn<int>("tries");
    QTest::addColumn<QString>("expected");
    // How many requests the simulator must have recorded, which shows how many tries the library
    // really made.
    QTest::addColumn<int>("requests");

    const int ascii = STDComm::ModbusAscii, rtu = STDComm::ModbusRtu, tri = STDComm::Trivolan;
    const QString sv = QStringLiteral(":01030200C832\r\n");
    // Without a limit the fault meets every try, so three requests go out and none is answered.
    QTest::newRow("silence") << "silence" << ascii << "03"
                             << "00010001"
                             << "" << 3 << "" << 3;
    // nth=1 drops the first request alone. The second try gets the answer and the third is not
    // sent.
    QTest::newRow("silence on the first") << "silence,nth=1" << ascii << "03"
                                          << "00010001"
                                          << "" << 3 << sv << 2;
    // A register filter matches the register named in the request; the next row names another one,
    // so its fault never acts.
    QTest::newRow("silence on SV") << "silence,reg=0001" << ascii << "03"
                                   << "00010001"
                                   << "" << 2 << "" << 2;
    QTest::newRow("silence elsewhere") << "silence,reg=0085" << ascii << "03"
                                       << "00010001"
                                       << "" << 2 << sv << 1;
    // The filter for native frames leaves a Modbus request untouched.
    QTest::newRow("silence native only") << "silence,native" << ascii << "03"
                                         << "00010001"
                                         << "" << 1 << sv << 1;
    // A reply with a wrong check is reported as the single ESC character, which differs from the
    // empty text for no reply.
    QTest::newRow("bad check") << "badcheck" << ascii << "03"
                               << "00010001"
                               << "" << 1 << kEsc << 1;
    QTest::newRow("bad check rtu") << "badcheck" << rtu << "03"
                                   << "00010001"
                                   << "" << 1 << kEsc << 1;
    // The same ESC is returned for each of the three protocols, whatever kind of check it uses.
    QTest::newRow("bad check trivolan") << "badcheck" << tri << "RD"
                                        << "0010200102"
                                        << "" << 1 << kEsc << 1;
    // Text framings drop what comes before the start character; RTU finds the reply's
    // station and function behind the junk once the frame it began fails its check.
    QTest::newRow("junk") << "junk" << ascii << "03"
                          << "00010001"
                          << "" << 1 << sv << 1;
    // The expected text is the ordinary RTU reply, ending in the same characters as kRtuTail.
    QTest::newRow("junk rtu") << "junk" << rtu << "03"
                              << "00010001"
                              << "" << 1 << QString(":01030200C8\u00FF\u00FF\r\n") << 1;
    // The late reply to the first try is let go with the line; the second try is answered.
    QTest::newRow("late") << "late,ms=450,nth=1" << ascii << "03"
                          << "00010001"
                          << "" << 3 << sv << 2;
    // An echo of another register is not the reply to this write.
    QTest::newRow("wrong item echo") << "wrongitem" << ascii << "06"
                                     << "0001"
                                     << "00C8" << 1 << "" << 1;
    // The fault gives the refusal that a controller with its keys in use gives, without setting
    // key operation.
    QTest::newRow("key refusal") << "keyrefusal" << ascii << "06"
                                 << "0001"
                                 << "00C8" << 1 << ":01861267\r\n"
                                 << 1;
    QTest::newRow("key refusal trivolan") << "keyrefusal" << tri << "WD"
                                          << "0010200102"
                                          << "C800" << 1 << "%01!6300\r" << 1;
    // The code goes into the reply unchanged: 01, 83 and 03 add up to 87, so the check is 79.
    QTest::newRow("exception") << "exception,code=03" << ascii << "03"
                               << "00010001"
                               << "" << 1 << ":01830379\r\n"
                               << 1;
    // Trivolan puts the code after the exclamation mark as an error number, followed by two more
    // characters for its check.
    QTest::newRow("exception trivolan") << "exception,code=41" << tri << "RD"
                                        << "0010200102"
                                        << "" << 1 << "%01!4100\r" << 1;
    // The library drains what follows a register-0000 reply in Trivolan.
    QTest::newRow("trailing trivolan") << "trailing" << tri << "RD"
                                       << "0010000100"
                                       << "" << 1 << "%01$RD000117\r" << 1;
    // A line that never falls quiet after it ends the drain all the same.
    QTest::newRow("stream trivolan") << "stream" << tri << "RD"
                                     << "0010000100"
                                     << "" << 1 << "%01$RD000117\r" << 1;
}

void SimOverStdComm::faults()
{
    QFETCH(QString, fault);
    QFETCH(int, protocol);
    QFETCH(QString, cmd);
    QFETCH(QString, item);
    QFETCH(QString, data);
    QFETCH(int, tries);
    QFETCH(QString, expected);
    QFETCH(int, requests);

    Rig rig;
    QVERIFY(rig.open(quietConfig(simProtocol(protocol)), protocol));
    Fault f;
    QString error;
    // A misspelt fault fails here with the parser's own text, before it can look like a fault that
    // had no effect.
    QVERIFY2(f.parse(fault, &error), qPrintable(error));
    // Added once the port is open, so counting for nth starts with the request below.
    rig.sim->addFault(f);
    QCOMPARE(rig.rw(QStringLiteral("01"), cmd, item, data, tries), expected);
    // The simulator runs on its own thread: a try the library sent may still be on its way
    // in when the answer of an earlier try has already ended the transaction.
    QTRY_COMPARE_WITH_TIMEOUT(rig.sim->exchanges().size(), requests, 3000);
}

void SimOverStdComm::deviceVanishes()
{
    Rig rig;
    QVERIFY(rig.open(quietConfig(Protocol::ModbusAscii), STDComm::ModbusAscii));
    Fault f;
    // The first request is answered as usual, and the second makes the device disappear.
    QVERIFY(f.parse(QStringLiteral("vanish,nth=2"), nullptr));
    rig.sim->addFault(f);
    const QString read = QStringLiteral("00010001");
    QCOMPARE(rig.rw(QStringLiteral("01"), QStringLiteral("03"), read, QString(), 1),
             QStringLiteral(":01030200C832\r\n"));
    // The read that meets the loss ends without a reply, and the simulator no longer serves after
    // it.
    QCOMPARE(rig.rw(QStringLiteral("01"), QStringLiteral("03"), read, QString(), 1), QString());
    QVERIFY(!rig.sim->isServing());
    // A port whose device has gone may also fail the call; it must never answer.
    try {
        QCOMPARE(rig.rw(QStringLiteral("01"), QStringLiteral("03"), read, QString(), 1), QString());
    } catch (const std::exception &) {
    }
}

void SimOverStdComm::recordKeepsLatest()
{
    Config config = quietConfig(Protocol::ModbusAscii);
    // The record holds three exchanges while five are made, so the first two must have been
    // dropped.
    config.exchangeRecordLimit = 3;
    Rig rig;
    QVERIFY(rig.open(config, STDComm::ModbusAscii));
    for (int reg = 1; reg <= 5; ++reg) {
        // Builds a read of one register: for 3 the item is "0003" followed by the count "0001".
        const QString item = QStringLiteral("%1").arg(reg, 4, 10, QLatin1Char('0')) + QStringLiteral("0001");
        QVERIFY(!rig.rw(QStringLiteral("01"), QStringLiteral("03"), item, QString()).isEmpty());
    }
    // The wait counts the exchanges made, not those still kept: five are reported although only
    // three remain. The time of 0 means that it does not wait.
    QVERIFY(rig.sim->waitForExchanges(5, 0));
    const QList<Exchange> log = rig.sim->exchanges();
    QCOMPARE(log.size(), 3);
    // Registers 3, 4 and 5 remain, with the oldest in front.
    QVERIFY(log.front().request.startsWith(":0103000300"));
    QVERIFY(log.back().request.startsWith(":0103000500"));
    rig.sim->clearExchanges();
    // Clearing resets the count as well; otherwise the five earlier exchanges would satisfy this
    // call.
    QVERIFY(!rig.sim->waitForExchanges(1, 0));
}

// Another thread walks the record while the simulator serves and trims it: every exchange
// it sees is whole, a request with its reply.
void SimOverStdComm::recordReadWhileServing()
{
    Config config = quietConfig(Protocol::ModbusAscii);
    // A small limit makes the simulator drop old entries through most of the run, while the other
    // thread is reading.
    config.exchangeRecordLimit = 4;
    Rig rig;
    QVERIFY(rig.open(config, STDComm::ModbusAscii));
    // Shared between the two threads, hence atomic.
    std::atomic<bool> done{false};
    std::atomic<int> seen{0}, broken{0};
    std::thread reader([&] {
        while (!done) {
            for (const Exchange &e : rig.sim->exchanges()) { // a list of its own, changed by begin()
                ++seen;
                if (!e.request.startsWith(":0103") || !e.request.endsWith("\r\n") ||
                    !e.reply.startsWith(":0103") || !e.reply.endsWith("\r\n"))
                    ++broken;
            }
        }
    });
    // The result of each read is only counted here. A failing check would leave the function while
    // the thread still runs, and destroying a running std::thread ends the program.
    int answered = 0;
    for (int n = 0; n < 60; ++n)
        answered += rig.rw(QStringLiteral("01"), QStringLiteral("03"), QStringLiteral("00010001"),
                           QString()) == QStringLiteral(":01030200C832\r\n");
    done = true;
    reader.join();
    QCOMPARE(answered, 60);
    // Shows that the reader really met exchanges; with none seen, a count of zero broken ones
    // would prove nothing.
    QVERIFY(seen > 0);
    QCOMPARE(broken.load(), 0);
}

// A paced reply leaves no earlier than its delay and its own line time (and, when the
// request is paced too, the request's line time) after the request's last character; two
// requests sent in one go are answered one after the other, each taking its whole time
// after the one before.
void SimOverStdComm::pacedRepliesTakeTheirLineTime_data()
{
    // Whether the time the request needs on the line is added to the wait as well.
    QTest::addColumn<bool>("paceRequest");
    QTest::addColumn<qint64>("eachUs");
    // 9600 8N1: a 7-byte reply takes 7291.7 us on the line, an 8-byte request 8333.3 us.
    QTest::newRow("reply paced") << false << qint64(20000 + 7292);
    // The delay of 20000 us, 8333 for the request and 7292 for the reply come to 35625 us for each
    // exchange; without the request it is 27292.
    QTest::newRow("request and reply paced") << true << qint64(20000 + 8333 + 7292);
}

void SimOverStdComm::pacedRepliesTakeTheirLineTime()
{
    QFETCH(bool, paceRequest);
    QFETCH(qint64, eachUs);
    Config config = quietConfig(Protocol::ModbusRtu);
    config.speed = 9600;
    config.dataBits = 8;
    config.parity = Parity::None;
    config.pace = true;
    config.paceRequest = paceRequest;
    config.replyDelayMs = 20;
    // The test drives the simulator without the library, whose own timing would blur the
    // measurement.
    Simulator sim(config);
    QVERIFY(sim.start());
    // Non-blocking, so that a read with nothing to fetch returns at once and the loop keeps its
    // own time limit.
    const int fd = ::open(sim.slavePath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    QVERIFY(fd >= 0);
    termios tio{};
    ::tcgetattr(fd, &tio);
    ::cfmakeraw(&tio);
    ::cfsetspeed(&tio, B9600);
    ::tcsetattr(fd, TCSANOW, &tio);

    // Two reads of one register.
    const QByteArray request = QByteArray::fromHex("010300010001D5CA");
    // Started before the write, so the measured time can only be longer than the true one and the
    // lower bound stays valid.
    QElapsedTimer clock;
    clock.start();
    // Both requests leave in one write of 16 bytes, so the second is already waiting while the
    // first is being answered.
    QCOMPARE(::write(fd, (request + request).constData(), size_t(2 * request.size())), ssize_t(16));
    QByteArray got;
    qint64 firstAt = -1, secondAt = -1;
    // Ends after two replies of 7 bytes or after 2 s, so a missing reply fails the test instead of
    // hanging it.
    while (got.size() < 14 && clock.elapsed() < 2000) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        char buf[64];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0)
            got.append(buf, int(n));
        // Notes the moment at which the first whole reply is there. If both replies came in one
        // read, the two times would be nearly equal and the last check would fail.
        if (got.size() >= 7 && firstAt < 0)
            firstAt = clock.nsecsElapsed() / 1000;
        if (got.size() >= 14 && secondAt < 0)
            secondAt = clock.nsecsElapsed() / 1000;
    }
    ::close(fd);
    QCOMPARE(got.size(), 14);
    // Both requests are the same, so equal halves show that the replies did not get mixed.
    QCOMPARE(got.left(7), got.mid(7));
    // The bound allows the half microsecond the line time is rounded by.
    QVERIFY2(firstAt >= eachUs - 1, qPrintable(QString::number(firstAt)));
    // Observed through poll wake-ups: the bound leaves room for a late look at the first.
    QVERIFY2(secondAt - firstAt >= eachUs / 2, qPrintable(QString::number(secondAt - firstAt)));
}

void SimOverStdComm::abortEndsTheTransaction_data()
{
    QTest::addColumn<QString>("fault");
    // The library has two ways to be stopped, a plain flag that it looks at and a CommStop; each
    // fault is run with both.
    QTest::addColumn<bool>("wakes"); // the stop wakes the waits instead of a bare flag
    QTest::newRow("silent") << "silence,nth=1" << false;
    // The reply is sent 450 ms after the request, when the transaction has already been ended, so
    // the following read could meet it.
    QTest::newRow("late") << "late,ms=450,nth=1" << false;
    QTest::newRow("silent, a stop that wakes") << "silence,nth=1" << true;
    QTest::newRow("late, a stop that wakes") << "late,ms=450,nth=1" << true;
}

void SimOverStdComm::abortEndsTheTransaction()
{
    // The stop is asked for as the controller hears the first try: the transaction sends
    // no second try. A reply still on its way is not taken by the next read.
    QFETCH(QString, fault);
    QFETCH(bool, wakes);
    Rig rig;
    QVERIFY(rig.open(quietConfig(Protocol::ModbusAscii), STDComm::ModbusAscii));
    Fault f;
    QString error;
    QVERIFY2(f.parse(fault, &error), qPrintable(error));
    rig.sim->addFault(f);
    std::atomic<bool> flag{false};
    CommStop stop;
    // Called when the simulator has an exchange. It sets both kinds of stop, and only the one
    // attached below reaches the library.
    rig.sim->setExchangeHandler([&](const Exchange &) {
        flag.store(true);
        stop.request();
    });
    if (wakes)
        rig.comm.setStop(&stop);
    else
        rig.comm.setAbortFlag(&flag);
    const QString read = QStringLiteral("00010001");
    // Three tries are allowed, but the stop arrives during the first, so the result is empty and a
    // single request is on record.
    QCOMPARE(rig.rw(QStringLiteral("01"), QStringLiteral("03"), read, QString(), 3), QString());
    QCOMPARE(rig.sim->exchanges().size(), 1);

    // The handler goes first: while it is in place, the next request would set the stop again.
    rig.sim->setExchangeHandler({});
    flag.store(false);
    stop.clear();
    // The changed value tells the replies apart: a late one still carries 00C8, the right one
    // 012C, which is 300.
    rig.sim->setRegisterValue(0x0001, 300);
    QCOMPARE(rig.rw(QStringLiteral("01"), QStringLiteral("03"), read, QString(), 3),
             QStringLiteral(":010302012CCD\r\n"));
}

void SimOverStdComm::stopWakesTheWait_data()
{
    QTest::addColumn<int>("protocol");
    QTest::newRow("ascii") << int(STDComm::ModbusAscii);
    QTest::newRow("rtu") << int(STDComm::ModbusRtu);
    QTest::newRow("trivolan") << int(STDComm::Trivolan);
}

void SimOverStdComm::stopWakesTheWait()
{
    // A silent controller and a long time-out: the operator's stop, asked for from
    // another thread, ends the read's wait at once, not at its deadline; no further try
    // goes out. Cleared, the stop lets the next read run whole.
    QFETCH(int, protocol);
    Rig rig;
    QVERIFY(rig.open(quietConfig(simProtocol(protocol)), protocol));
    const QString addr = QStringLiteral("01");
    const QString cmd = protocol == STDComm::Trivolan ? QStringLiteral("RD") : QStringLiteral("03");
    const QString item =
        protocol == STDComm::Trivolan ? QStringLiteral("0010200102") : QStringLiteral("00010001");
    // A good read comes first, to prove the line and to have a reply to compare with at the end.
    // It is also the first of the two exchanges counted below.
    const QString good = rig.rw(addr, cmd, item, QString(), 1);
    QVERIFY(!good.isEmpty());

    // A fault built without any text leaves every request unanswered.
    rig.sim->addFault(Fault());
    rig.comm.setTimeOut(3000);
    CommStop stop;
    rig.comm.setStop(&stop);
    std::atomic<int64_t> stoppedAtUs{0};
    // The 500 ms let the main thread get into its wait. The time is taken just before the stop is
    // requested, so the measured span covers the whole wake-up.
    std::thread stopper([&] {
        QThread::msleep(500);
        stoppedAtUs.store(tavrelMicroseconds());
        stop.request();
    });
    const QString reply = rig.rw(addr, cmd, item, QString(), 3);
    // Taken before the join, so that waiting for the other thread does not count.
    const int64_t endedUs = tavrelMicroseconds();
    // Joined before the first check, because a failing check returns from the function and a
    // thread not yet joined would end the program.
    stopper.join();
    QCOMPARE(reply, QString());
    // Far inside the try's 3 s: the stop, not the deadline, ended it.
    QVERIFY2(endedUs - stoppedAtUs.load() < 500000,
             qPrintable(QString::number(endedUs - stoppedAtUs.load())));
    // The good read and one silent try make two; a second try after the stop would make three.
    QCOMPARE(rig.sim->exchanges().size(), 2);

    // The fault and the stop are both taken back, since either one would keep the last read from
    // being answered.
    rig.sim->clearFaults();
    stop.clear();
    rig.comm.setTimeOut(300);
    QCOMPARE(rig.rw(addr, cmd, item, QString(), 3), good);
    // The stop object is destroyed before the rig, so the library must let go of its address here.
    rig.comm.setStop(nullptr);
}

QTEST_GUILESS_MAIN(SimOverStdComm)
#include "tst_simstdcomm.moc"
