// Transactions over a real pseudo-terminal against a scripted peer.
#include "CommClock.h"
#include "ForwardingPort.h"
#include "PtyPeer.h"
#include "STDComm.h"
#include "SerialPortLayer.h"

#include <QtTest>

namespace {
const QString ESC(QChar(27));
const QByteArray ff("\xFF\xFF", 2);

QByteArray nativeReply(const QByteArray &body, char start = 6)
{
    return start + body + STDComm::MakeSumCheck(QString::fromLatin1(body)).toLatin1() + '\x03';
}
QByteArray trivolanReply(const QByteArray &body)
{
    return body + STDComm::MakeBcc(QString::fromLatin1(body)).toLatin1() + '\r';
}
QByteArray rtu(const QByteArray &hexWithoutCrc)
{
    QByteArray b = QByteArray::fromHex(hexWithoutCrc);
    const uint16_t crc = STDComm::crc16(reinterpret_cast<const uint8_t *>(b.constData()), int(b.size()));
    b.append(char(crc & 0xFF));
    b.append(char(crc >> 8));
    return b;
}
// The system's port, counting the calls that ask the device to flush or count its input.
class CountingPort : public ForwardingPort
{
public:
    int clearInputs = 0;
    int clearOutputs = 0;
    int inputCounts = 0;

    int inBufferCount() override
    {
        ++inputCounts;
        return ForwardingPort::inBufferCount();
    }
    void clearInput() override
    {
        ++clearInputs;
        ForwardingPort::clearInput();
    }
    void clearOutput() override
    {
        ++clearOutputs;
        ForwardingPort::clearOutput();
    }
};
} // namespace

class TestCommTransaction : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void exchange_data();
    void exchange();
    void retriesUntilGoodReply();
    void zeroTriesSendsNothing();
    void twoRegisterRtuReplyIsCut();
    void trivolanDrainAfterRegisterZero();
    void trivolanDrainEndsOnEndlessStream();
    void lateReplyIsNeverTakenLater_data();
    void lateReplyIsNeverTakenLater();
    void replyArrivesInPieces();
    void clockWrapsDuringTransaction();
    void vanishedPortEndsTryAndReopens();
    void closedPortIsAnError();
    void rtuReplyIsFollowedBySilentIntervals_data();
    void rtuReplyIsFollowedBySilentIntervals();
    void clearAfterRtuReplyTakesWhatItsIntervalBrings_data();
    void clearAfterRtuReplyTakesWhatItsIntervalBrings();
    void answeredRequestLeavesNothingToClear();

private:
    STDComm *openComm(int protocol, int timeout = 300);
    std::unique_ptr<PtyPeer> m_peer;
    std::unique_ptr<STDComm> m_comm;
};

void TestCommTransaction::init()
{
    m_peer = std::make_unique<PtyPeer>();
    QVERIFY(!m_peer->path().isEmpty());
    qputenv("TAVRELCOMM_COM9", m_peer->path().toLocal8Bit());
}

void TestCommTransaction::cleanup()
{
    m_comm.reset();
    m_peer.reset();
    tavrelSetClockOffset(0);
}

STDComm *TestCommTransaction::openComm(int protocol, int timeout)
{
    m_comm = std::make_unique<STDComm>();
    m_comm->setComMsgCheck(true);
    m_comm->setEventsCheck(true);
    m_comm->setTimeOut(timeout);
    m_comm->setPort("COM9");
    m_comm->setSelectProtocol(int16_t(protocol));
    if (!m_comm->PortOpen())
        qFatal("pseudo-terminal did not open");
    return m_comm.get();
}

void TestCommTransaction::exchange_data()
{
    QTest::addColumn<int>("protocol");
    QTest::addColumn<QString>("cmd");
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("data");
    QTest::addColumn<QByteArray>("peerSends"); // empty: silence
    QTest::addColumn<int>("tries");
    QTest::addColumn<QByteArray>("expectedRequest");
    QTest::addColumn<QString>("expected");

    const QByteArray asciiRead(":010300010001FA\r\n");
    QTest::newRow("ascii read") << 2 << "03" << "00010001" << "" << QByteArray(":01030200C832\r\n") << 1 << asciiRead
                                << ":01030200C832\r\n";
    QTest::newRow("ascii junk before start") << 2 << "03" << "00010001" << "" << QByteArray("xy:z:01030200C832\r\n")
                                             << 1 << asciiRead << ":01030200C832\r\n";
    QTest::newRow("ascii wrong check") << 2 << "03" << "00010001" << "" << QByteArray(":01030200C833\r\n") << 1
                                       << asciiRead << ESC;
    QTest::newRow("ascii cr without lf is incomplete")
        << 2 << "03" << "00010001" << "" << QByteArray(":01030200C832\r") << 1 << asciiRead << "";
    QTest::newRow("ascii too short for a check") << 2 << "03" << "00010001" << "" << QByteArray(":\r\n") << 1
                                                 << asciiRead << ESC;
    QTest::newRow("silence") << 2 << "03" << "00010001" << "" << QByteArray() << 1 << asciiRead << "";
    QTest::newRow("key refusal passes through") << 2 << "06" << "0001" << "00C8" << QByteArray(":01861267\r\n") << 1
                                                << QByteArray(":0106000100C830\r\n") << ":01861267\r\n";
    QTest::newRow("rtu read") << 3 << "03" << "00010001" << "" << rtu("01030200C8") << 1
                              << QByteArray::fromHex("010300010001D5CA") << QString::fromLatin1(":01030200C8" + ff + "\r\n");
    QTest::newRow("rtu write echo") << 3 << "06" << "0001" << "00C8" << rtu("0106000100C8") << 1
                                    << QByteArray::fromHex("0106000100C8D99C") << QString::fromLatin1(":0106000100C8" + ff + "\r\n");
    QTest::newRow("rtu exception completes at 5 bytes") << 3 << "03" << "00010001" << "" << rtu("018302") << 1
                                                        << QByteArray::fromHex("010300010001D5CA")
                                                        << QString::fromLatin1(":018302" + ff + "\r\n");
    QByteArray badCrc = rtu("01030200C8");
    badCrc[6] = char(badCrc[6] ^ 1);
    QTest::newRow("rtu wrong crc") << 3 << "03" << "00010001" << "" << badCrc << 1
                                   << QByteArray::fromHex("010300010001D5CA") << ESC;
    QTest::newRow("trivolan read") << 1 << "RD" << "0010200102" << "" << "junk" + trivolanReply("%01$RDC800") << 1
                                   << QByteArray("%01#RDD001020010255\r") << QString(trivolanReply("%01$RDC800"));
    QTest::newRow("trivolan error") << 1 << "WD" << "0010200102" << "C800" << trivolanReply("%01!63") << 1
                                    << QByteArray("%01#WDD0010200102C8002B\r") << QString(trivolanReply("%01!63"));
    QTest::newRow("native write") << 0 << "q" << "FC32" << "00C8" << nativeReply("! qFC3200C8") << 1
                                  << QByteArray("\x02! qFC3200C885\x03") << QString(nativeReply("! qFC3200C8"));
    QTest::newRow("native nak") << 0 << "q" << "FC32" << "00C8" << nativeReply("! qFC32", 21) << 1
                                << QByteArray("\x02! qFC3200C885\x03") << QString(nativeReply("! qFC32", 21));
    // The read filter: a reply to a space command must echo the item.
    QTest::newRow("native filter drops other item")
        << 0 << " " << "0001" << "" << nativeReply("!  000200C8") << 1 << QByteArray("\x02!  0001DE\x03") << "";
    QTest::newRow("native filter takes the matching item")
        << 0 << " " << "0001" << "" << nativeReply("!  000200C8") + nativeReply("!  000100C8") << 1
        << QByteArray("\x02!  0001DE\x03") << QString(nativeReply("!  000100C8"));
    QTest::newRow("native filter takes nak")
        << 0 << " "
        << "0001"
        << "" << nativeReply("!  0001", 21) << 1 << QByteArray("\x02!  0001DE\x03")
        << QString(nativeReply("!  0001", 21));
    QTest::newRow("native filter drops a nak of another item")
        << 0 << " "
        << "0001"
        << "" << nativeReply("!  0002", 21) << 1 << QByteArray("\x02!  0001DE\x03") << "";
    // A read by address is answered with its address: another address's reply is not its own.
    QTest::newRow("native address read drops another address")
        << 0 << "a" << "FC32" << "" << nativeReply("! aFC920000") << 1 << QByteArray("\x02! aFC3270\x03") << "";
    QTest::newRow("native address read takes its own")
        << 0 << "a" << "FC32" << "" << nativeReply("! aFC920000") + nativeReply("! aFC3200C8") << 1
        << QByteArray("\x02! aFC3270\x03") << QString(nativeReply("! aFC3200C8"));
    // Every native reply names the station and the command it answers; a read's value
    // is four digits, and a write's reply that names an item names the one written.
    const QByteArray readFc32("\x02! aFC3270\x03"), writeFc32("\x02! qFC3200C885\x03"),
        relock("\x02! P00000000EF\x03");
    QTest::newRow("native read: an acceptance without a value is none")
        << 0 << "a"
        << "FC32"
        << "" << nativeReply("! aFC32") << 1 << readFc32 << "";
    QTest::newRow("native read: five digits are no value")
        << 0 << "a"
        << "FC32"
        << "" << nativeReply("! aFC3200C80") << 1 << readFc32 << "";
    QTest::newRow("native read: a write's echo of the item is no value")
        << 0 << "a"
        << "FC32"
        << "" << nativeReply("! qFC3200C8") << 1 << readFc32 << "";
    QTest::newRow("native read: another station's reply")
        << 0 << "a"
        << "FC32"
        << "" << nativeReply("\" aFC3200C8") << 1 << readFc32 << "";
    QTest::newRow("native read: a refusal of another command")
        << 0 << "a"
        << "FC32"
        << "" << nativeReply("! qFC32", 21) << 1 << readFc32 << "";
    QTest::newRow("native write: the reply of another item")
        << 0 << "q"
        << "FC32"
        << "00C8" << nativeReply("! qFC3400C8") << 1 << writeFc32 << "";
    QTest::newRow("native write: a read's reply of the item")
        << 0 << "q"
        << "FC32"
        << "00C8" << nativeReply("! aFC3200C8") << 1 << writeFc32 << "";
    // A write is acknowledged with the data written: an ACK with other data, or none, is
    // not its confirmation.
    QTest::newRow("native write: an ACK with other digits")
        << 0 << "q" << "FC32" << "00C8" << nativeReply("! qFC3211D9") << 1 << writeFc32 << "";
    QTest::newRow("native write: an ACK with three digits")
        << 0 << "q" << "FC32" << "00C8" << nativeReply("! qFC3200C") << 1 << writeFc32 << "";
    QTest::newRow("native write: an ACK with five digits")
        << 0 << "q" << "FC32" << "00C8" << nativeReply("! qFC3200C80") << 1 << writeFc32 << "";
    QTest::newRow("native write: an ACK without the data")
        << 0 << "q" << "FC32" << "00C8" << nativeReply("! qFC32") << 1 << writeFc32 << "";
    QTest::newRow("native write: its own echo after one with other data")
        << 0 << "r" << "001D" << "00C8" << nativeReply("! r001D0001") + nativeReply("! r001D00C8") << 1
        << QByteArray("\x02! r001D00C89D\x03") << QString(nativeReply("! r001D00C8"));
    QTest::newRow("native write: its own echo after another's")
        << 0 << "q"
        << "FC32"
        << "00C8" << nativeReply("! rFC3200C8") + nativeReply("! qFC3200C8") << 1 << writeFc32
        << QString(nativeReply("! qFC3200C8"));
    QTest::newRow("native relock: a read's reply does not answer it")
        << 0 << "P"
        << "0000"
        << "0000" << nativeReply("! aFC3200C8") << 1 << relock << "";
    QTest::newRow("native relock: a refusal naming it")
        << 0 << "P"
        << "0000"
        << "0000" << nativeReply("! P0000", 21) << 1 << relock << QString(nativeReply("! P0000", 21));
    QTest::newRow("native too short") << 0 << "q" << "FC32" << "00C8" << QByteArray("\x06\x03") << 1
                                      << QByteArray("\x02! qFC3200C885\x03") << ESC;
}

void TestCommTransaction::exchange()
{
    QFETCH(int, protocol);
    QFETCH(QString, cmd);
    QFETCH(QString, item);
    QFETCH(QString, data);
    QFETCH(QByteArray, peerSends);
    QFETCH(int, tries);
    QFETCH(QByteArray, expectedRequest);
    QFETCH(QString, expected);

    m_peer->script({{peerSends}});
    STDComm *comm = openComm(protocol, 150);
    const QString addr = protocol == 0 ? QStringLiteral("!") : QStringLiteral("01");
    const QString reply = comm->RWcomm(addr, " ", cmd, item, data, int16_t(tries));
    QCOMPARE(reply.toLatin1(), expected.toLatin1());
    QTRY_COMPARE(m_peer->requests().size(), 1);
    QCOMPARE(m_peer->requests().first(), expectedRequest);
}

void TestCommTransaction::retriesUntilGoodReply()
{
    // Silence, then a bad check, then the reply: three tries, third one wins.
    m_peer->script({{}, {":01030200C833\r\n"}, {":01030200C832\r\n"}});
    STDComm *comm = openComm(2, 150);
    QCOMPARE(comm->RWcomm("01", "", "03", "00010001", "", 3), QString(":01030200C832\r\n"));
    QCOMPARE(m_peer->requests().size(), 3);

    // A bad check on the last try returns ESC; silence on the last try returns "".
    m_peer->script({{}, {":01030200C833\r\n"}});
    QCOMPARE(comm->RWcomm("01", "", "03", "00010001", "", 2), ESC);
    m_peer->script({{":01030200C833\r\n"}, {}});
    QCOMPARE(comm->RWcomm("01", "", "03", "00010001", "", 2), QString());
}

void TestCommTransaction::zeroTriesSendsNothing()
{
    STDComm *comm = openComm(2);
    QCOMPARE(comm->RWcomm("01", "", "03", "00010001", "", 0), QString());
    QCOMPARE(comm->RWcomm("01", "", "03", "00010001", "", -1), QString());
    QTest::qWait(50);
    QCOMPARE(m_peer->requests().size(), 0);
}

void TestCommTransaction::twoRegisterRtuReplyIsCut()
{
    // A read reply is taken as 7 bytes: two registers fail the check, and the
    // rest is cleared with the line once it has fallen quiet.
    m_peer->script({{rtu("0103040001000A")}});
    STDComm *comm = openComm(3);
    QCOMPARE(comm->RWcomm("01", "", "03", "00010002", "", 1), ESC);
    QTest::qWait(30);
    comm->setSelectProtocol(3);
    QCOMPARE(comm->InputBuffer(), QString());
}

void TestCommTransaction::trivolanDrainAfterRegisterZero()
{
    // After the reply to register 0000 the line is read until quiet for 200 ms;
    // what comes in that time is not part of the reply.
    PtyPeer::Reply r;
    r.bytes = trivolanReply("%01$WD");
    r.later = "%01$late\r";
    r.laterMs = 100;
    m_peer->script({r, {trivolanReply("%01$RDC800")}});
    STDComm *comm = openComm(1);
    QCOMPARE(comm->RWcomm("01", "", "WD", "0010000100", "5A5A", 1), QString(trivolanReply("%01$WD")));
    QCOMPARE(comm->InputBuffer(), QString()); // the late characters were drained
    QCOMPARE(comm->RWcomm("01", "", "RD", "0010200102", "", 1), QString(trivolanReply("%01$RDC800")));
}

void TestCommTransaction::trivolanDrainEndsOnEndlessStream()
{
    // A line that never falls quiet after the reply to register 0000 ends the drain
    // after a bounded time; the next request is answered as usual.
    PtyPeer::Reply r;
    r.bytes = trivolanReply("%01$WD");
    r.stream = "~";
    m_peer->script({r, {trivolanReply("%01$RDC800")}});
    STDComm *comm = openComm(1);
    QCOMPARE(comm->RWcomm("01", "", "WD", "0010000100", "5A5A", 1), QString(trivolanReply("%01$WD")));
    comm->RecvBufClear();
    QCOMPARE(comm->RWcomm("01", "", "RD", "0010200102", "", 1), QString(trivolanReply("%01$RDC800")));
}

void TestCommTransaction::lateReplyIsNeverTakenLater_data()
{
    QTest::addColumn<int>("protocol");
    QTest::addColumn<QString>("cmd");
    QTest::addColumn<QByteArray>("first");  // the reply to the first request, sent late
    QTest::addColumn<QByteArray>("second"); // the reply to the second request
    QTest::addColumn<int>("tries");
    QTest::addColumn<QString>("firstResult");
    const QByteArray asciiA(":01030200C832\r\n"), asciiB(":010302000AF0\r\n");
    QTest::newRow("ascii, one try") << 2 << "03" << asciiA << asciiB << 1 << "";
    // The late reply to the first try answers the same request: the second try takes it,
    // and the reply to the second try that follows is let go with the line.
    QTest::newRow("ascii, late reply taken by the second try")
        << 2 << "03" << asciiA << asciiB << 2 << QString(asciiA);
    QTest::newRow("rtu, one try") << 3 << "03" << rtu("01030200C8") << rtu("010302000A") << 1 << "";
    QTest::newRow("trivolan, one try")
        << 1 << "RD" << trivolanReply("%01$RDC800") << trivolanReply("%01$RD0A00") << 1 << "";
    QTest::newRow("ascii, late junk after a bad check")
        << 2 << "03" << QByteArray(":01030200C833\r\n") << asciiB << 1 << QString(ESC);
}

void TestCommTransaction::lateReplyIsNeverTakenLater()
{
    // The reply to the first request comes after its try has timed out; it must not be
    // read as the answer to what is sent next, in this transaction or the next one.
    QFETCH(int, protocol);
    QFETCH(QString, cmd);
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    QFETCH(int, tries);
    QFETCH(QString, firstResult);
    PtyPeer::Reply late(first, 250);
    if (firstResult == ESC) {
        late.delayMs = 0;
        late.later = first;
        late.laterMs = 100; // within one time-out of quiet line
    }
    // Two tries take two replies; the next request is then answered with a third value.
    const QByteArray third(":0103020001F9\r\n");
    m_peer->script({late, {second}, {tries == 1 ? second : third}});
    STDComm *comm = openComm(protocol, 150);
    const QString item = protocol == 1 ? "0010200102" : "00010001";
    QCOMPARE(comm->RWcomm("01", "", cmd, item, "", int16_t(tries)).toLatin1(), firstResult.toLatin1());
    comm->RecvBufClear();
    comm->SendBufClear();
    const QByteArray next = tries != 1      ? third
                            : protocol == 3 ? QString::fromLatin1(":010302000A" + ff + "\r\n").toLatin1()
                                            : second;
    QCOMPARE(comm->RWcomm("01", "", cmd, item, "", 1).toLatin1(), next);
}

void TestCommTransaction::replyArrivesInPieces()
{
    PtyPeer::Reply r;
    r.bytes = ":0103";
    r.later = "0200C832\r\n";
    r.laterMs = 40;
    m_peer->script({r});
    STDComm *comm = openComm(2);
    comm->setEventsCheck(false); // event pumping between reads must not lose characters
    QCOMPARE(comm->RWcomm("01", "", "03", "00010001", "", 1), QString(":01030200C832\r\n"));
}

void TestCommTransaction::clockWrapsDuringTransaction()
{
    // Put the counter 40 ms before its wrap: deadlines and send gaps straddle it.
    tavrelSetClockOffset(0);
    tavrelSetClockOffset(uint32_t(0) - tavrelMilliseconds() - 40);
    PtyPeer::Reply late;
    late.bytes = ":01030200C832\r\n";
    late.delayMs = 80;
    m_peer->script({late, {}, {":01030200C832\r\n"}});
    STDComm *comm = openComm(2, 200);
    comm->setSendwait(20);
    QCOMPARE(comm->RWcomm("01", "", "03", "00010001", "", 1), QString(":01030200C832\r\n"));
    QCOMPARE(comm->RWcomm("01", "", "03", "00010001", "", 1), QString());
    QCOMPARE(comm->RWcomm("01", "", "03", "00010001", "", 1), QString(":01030200C832\r\n"));
}

void TestCommTransaction::vanishedPortEndsTryAndReopens()
{
    STDComm *comm = openComm(2, 5000);
    m_peer->vanishOnNextRequest();
    // Without detection this try would wait out its five seconds three times.
    QElapsedTimer t;
    t.start();
    QCOMPARE(comm->RWcomm("01", "", "03", "00010001", "", 3), QString());
    QCOMPARE(comm->RWcomm("01", "", "03", "00010001", "", 3), QString());
    qInfo() << "vanished port answered in" << t.elapsed() << "ms";

    // The device comes back under the same port name.
    m_peer = std::make_unique<PtyPeer>();
    qputenv("TAVRELCOMM_COM9", m_peer->path().toLocal8Bit());
    m_peer->script({{":01030200C832\r\n"}});
    QVERIFY(comm->PortOpen());
    QCOMPARE(comm->RWcomm("01", "", "03", "00010001", "", 1), QString(":01030200C832\r\n"));
}

void TestCommTransaction::closedPortIsAnError()
{
    STDComm *comm = openComm(2);
    comm->PortClose();
    QVERIFY_THROWS_EXCEPTION(STDCommError, comm->RWcomm("01", "", "03", "00010001", "", 1));
}

void TestCommTransaction::rtuReplyIsFollowedBySilentIntervals_data()
{
    QTest::addColumn<QString>("between"); // what the client does after the last Modbus RTU reply
    QTest::addColumn<int>("nextProtocol");
    QTest::addColumn<int>("intervals"); // least gap before the next request, in silent intervals

    QTest::newRow("next rtu request") << "clear" << 3 << 2;
    QTest::newRow("port closed and opened") << "reopen" << 3 << 2;
    QTest::newRow("another object takes the line") << "new object" << 3 << 2;
    QTest::newRow("next request in ascii") << "clear" << 2 << 1;
    QTest::newRow("next request in trivolan") << "clear" << 1 << 1;
}

// After a Modbus RTU reply the line stays quiet for the silent interval after the reply
// and then the one before the next Modbus RTU send; a text request waits out the first.
void TestCommTransaction::rtuReplyIsFollowedBySilentIntervals()
{
    QFETCH(QString, between);
    QFETCH(int, nextProtocol);
    QFETCH(int, intervals);

    const QByteArray rtuReply = rtu("01030200C8");
    const QString rtuGood = QString::fromLatin1(":01030200C8" + ff + "\r\n");
    const QByteArray nextReply = nextProtocol == 3   ? rtuReply
                                 : nextProtocol == 2 ? QByteArray(":01030200C832\r\n")
                                                     : trivolanReply("%01$RDC800");
    m_peer->script({{rtuReply}, {rtuReply}, {rtuReply}, {nextReply}});
    STDComm *comm = openComm(3);
    const qint64 silentUs = 1000 * comm->ModRTUspeed();
    QVERIFY(silentUs > 0);
    for (int i = 0; i < 3; ++i) {
        comm->RecvBufClear();
        QCOMPARE(comm->RWcomm("01", "", "03", "00010001", "", 1), rtuGood);
    }

    if (between == QLatin1String("reopen")) {
        comm->PortClose();
        QVERIFY(comm->PortOpen());
    } else if (between == QLatin1String("new object")) {
        comm = openComm(3);
    }
    comm->RecvBufClear();
    comm->setSelectProtocol(int16_t(nextProtocol));
    const bool trivolan = nextProtocol == 1;
    const QString reply =
        comm->RWcomm("01", "", trivolan ? "RD" : "03", trivolan ? "0010200102" : "00010001", "", 1);
    QCOMPARE(reply.toLatin1(), nextProtocol == 3 ? rtuGood.toLatin1() : nextReply);

    const QList<qint64> sent = m_peer->requestStarts();
    const QList<qint64> answered = m_peer->replyEnds();
    QCOMPARE(sent.size(), 4);
    QCOMPARE(answered.size(), 4);
    for (int i = 1; i < 4; ++i) {
        const qint64 least = (i < 3 ? 2 : intervals) * silentUs;
        QVERIFY2(sent[i] - answered[i - 1] >= least,
                 qPrintable(QStringLiteral("request %1 came %2 us after the reply before it, less than %3 us")
                                .arg(i + 1)
                                .arg(sent[i] - answered[i - 1])
                                .arg(least)));
    }
}

void TestCommTransaction::clearAfterRtuReplyTakesWhatItsIntervalBrings_data()
{
    QTest::addColumn<int>("strayMs");       // after the reply's first byte
    QTest::addColumn<bool>("lookAtInput");  // InputBuffer right after the clear
    // At 2400 baud the interval is 38 ms; the reply is taken 38 ms after the send, so
    // strays 45 ms after the reply's first byte come in the middle of the interval, after
    // the clear, and strays 5 ms after it are waiting when the clear comes.
    QTest::newRow("strays after the clear") << 45 << false;
    QTest::newRow("strays waiting at the clear") << 5 << false;
    QTest::newRow("strays waiting at the clear, input looked at") << 5 << true;
}

void TestCommTransaction::clearAfterRtuReplyTakesWhatItsIntervalBrings()
{
    // Stray bytes after a good reply come while the silent interval after it runs: a
    // clear when the call returns still removes them, so the next reply stays whole.
    QFETCH(int, strayMs);
    QFETCH(bool, lookAtInput);
    PtyPeer::Reply stray;
    stray.bytes = rtu("01030200C8");
    stray.later = QByteArray("\x55\x55");
    stray.laterMs = strayMs;
    m_peer->script({stray, {rtu("01030200C8")}});
    STDComm *comm = openComm(3);
    comm->PortClose();
    comm->setBaudRate("2400");
    QVERIFY(comm->PortOpen());
    QCOMPARE(comm->ModRTUspeed(), int16_t(38));
    const QString good = QString::fromLatin1(":01030200C8" + ff + "\r\n");
    QCOMPARE(comm->RWcomm("01", "", "03", "00010001", "", 1), good);
    comm->RecvBufClear();
    if (lookAtInput)
        QCOMPARE(comm->InputBuffer(), QString());
    QCOMPARE(comm->RWcomm("01", "", "03", "00010001", "", 1), good);
    QCOMPARE(m_peer->requests().size(), 2);
}

void TestCommTransaction::answeredRequestLeavesNothingToClear()
{
    // A request answered after its own line time has left the port, and a line that
    // brought nothing has nothing to clear: the clears before the next request ask the
    // device for nothing more than whether input waits. What did come is still cleared,
    // and so is the output of a request answered sooner than it could have left.
    const QByteArray asciiA(":01030200C832\r\n"), asciiB(":010302000AF0\r\n");
    const QString item("00010001");
    PtyPeer::Reply withJunk(asciiB, 45);
    withJunk.later = "junk";
    withJunk.laterMs = 5;
    m_peer->script({{asciiA, 45}, {asciiB, 45}, withJunk, {asciiA, 0}, {asciiB, 0}});
    auto owned = std::make_unique<CountingPort>();
    CountingPort *port = owned.get();
    m_comm = std::make_unique<STDComm>(std::move(owned));
    STDComm *comm = m_comm.get();
    comm->setComMsgCheck(true);
    comm->setEventsCheck(true);
    comm->setTimeOut(300);
    comm->setPort("COM9");
    comm->setBaudRate("19200");
    comm->setSelectProtocol(2);
    QVERIFY(comm->PortOpen());
    auto exchange = [&](const QByteArray &expected) {
        comm->RecvBufClear();
        comm->SendBufClear();
        return comm->RWcomm("01", "", "03", item, "", 1).toLatin1() == expected;
    };
    QVERIFY(exchange(asciiA));
    port->clearInputs = port->clearOutputs = port->inputCounts = 0;
    QVERIFY(exchange(asciiB));
    QCOMPARE(port->clearInputs, 0);
    QCOMPARE(port->clearOutputs, 0);
    // Whether input waits: at the clear, before the request (characters after an answer
    // make it settle) and as it goes out (what came before it is not its reply).
    QCOMPARE(port->inputCounts, 3);
    // The junk after this reply is waiting at the next clear.
    QVERIFY(exchange(asciiB));
    QTest::qWait(60);
    QCOMPARE(port->inBufferCount(), 4);
    // Answered at once, sooner than the request's line time: the output is cleared.
    QVERIFY(exchange(asciiA));
    // (the line settles after them too, and clears what came meanwhile)
    QVERIFY(port->clearInputs >= 1);
    QCOMPARE(port->clearOutputs, 0);
    QVERIFY(exchange(asciiB));
    QCOMPARE(port->clearOutputs, 1);
}

QTEST_GUILESS_MAIN(TestCommTransaction)
#include "tst_commtransaction.moc"
