// The library against an independent Modbus slave (pymodbus) on a pseudo-terminal.
#include "STDComm.h"

#include <QtTest>

class TestCommInterop : public QObject
{
    Q_OBJECT
private slots:
    void readWriteRegister_data();
    void readWriteRegister();
};

void TestCommInterop::readWriteRegister_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("protocol");
    QTest::newRow("modbus rtu") << "rtu" << 3;
    QTest::newRow("modbus ascii") << "ascii" << 2;
}

// Reads register 0001, writes it and reads it back, so the second read shows that the write
// reached the peer's register and was not only acknowledged.
void TestCommInterop::readWriteRegister()
{
    QFETCH(QString, mode);
    QFETCH(int, protocol);
    if (!QFile::exists("/usr/bin/python3"))
        QSKIP("no /usr/bin/python3");

    QProcess peer;
    peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    peer.start("/usr/bin/python3", {MODBUS_PEER_SCRIPT, mode, "1"});
    QVERIFY(peer.waitForStarted());
    QVERIFY2(peer.waitForReadyRead(20000), "the Modbus peer did not start (python3-pymodbus missing?)");
    // The peer prints the path of its terminal as its first line. The library finds COM8 through
    // the variable set from it below, so this has to come before the port is opened.
    const QByteArray path = peer.readLine().trimmed();
    QVERIFY(!path.isEmpty());
    qputenv("TAVRELCOMM_COM8", path);

    STDComm comm;
    comm.setComMsgCheck(true);
    comm.setEventsCheck(true);
    comm.setTimeOut(1000);
    comm.setPort("COM8");
    comm.setDataBit("8");
    comm.setPality("NONE");
    comm.setSelectProtocol(int16_t(protocol));
    QVERIFY(comm.PortOpen());

    // The server needs a moment to open its end; retry the first read.
    QString reply;
    // Each pass makes a single try of up to 1000 ms, so a peer that stays mute ends the loop after
    // 20 reads and fails the comparison below.
    for (int i = 0; i < 20 && reply.size() < 4; ++i)
        reply = comm.RWcomm("01", "", "03", "00010001", "", 1);
    QCOMPARE(comm.GetNData(reply, 1), QString("1234"));

    comm.RecvBufClear();
    reply = comm.RWcomm("01", "", "06", "0001", "00C8", 3);
    // A Modbus exception reply would carry 86 here instead of 06.
    QCOMPARE(reply.mid(3, 2), QString("06"));
    comm.RecvBufClear();
    reply = comm.RWcomm("01", "", "03", "00010001", "", 3);
    QCOMPARE(comm.GetNData(reply, 1), QString("00C8"));

    comm.PortClose();
    peer.kill();
    peer.waitForFinished();
}

QTEST_GUILESS_MAIN(TestCommInterop)
#include "tst_comminterop.moc"
