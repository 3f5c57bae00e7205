// The protocol gateway against a recording peer: a pseudo-terminal whose master side
// the test reads, so every request appears byte for byte as the controller would see it.
#include "DataModel.h"
#include "Sendcomm.h"

#include <STDComm.h>

#include <QtTest>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Masking to the low byte lets callers pass 256 minus a sum directly: a sum of 0 gives 256, which
// prints as "00" rather than three digits. Justifying before the upper-casing is harmless, since
// '0' has no case.
QByteArray hex2(int value)
{
    return QByteArray::number(value & 0xFF, 16).rightJustified(2, '0').toUpper();
}

// The framings the controller expects, written out independently of the library.
QByteArray expectedFrame(int selectProtocol, const QByteArray &addr, const QByteArray &sub,
                         const QByteArray &cmd, const QByteArray &item, const QByteArray &data)
{
    // Switches on the number STDComm reports through SelectProtocol(), not on the Protocol global,
    // which numbers the same four framings differently.
    switch (selectProtocol) {
    case 2: { // Modbus ASCII
        // A read item already carries eight digits, register then count, and goes in whole. A
        // write keeps only the four register digits and appends the data.
        const QByteArray body = addr + cmd + (cmd == "03" ? item : item.left(4) + data);
        int sum = 0;
        // Sums the values of the hex pairs, not the character codes. For the "ascii read" row the
        // body is 010300010001, the bytes add up to 6, and 256 - 6 = 250 closes the frame with FA.
        for (int i = 0; i + 1 < body.size(); i += 2)
            sum += body.mid(i, 2).toInt(nullptr, 16);
        return ':' + body + hex2(256 - (sum & 0xFF)) + "\r\n";
    }
    // The same fields as in the ASCII case, but packed as binary: two address and command bytes,
    // four payload bytes and two CRC bytes make eight in all.
    case 3: { // Modbus RTU
        QByteArray bytes;
        bytes += char(addr.toInt(nullptr, 16));
        bytes += char(cmd.toInt(nullptr, 16));
        const QByteArray payload = cmd == "03" ? item : item.left(4) + data;
        // Takes exactly eight hex digits, so item and data together must supply them: "0001" with
        // "00C8" becomes 00 01 00 C8.
        for (int i = 0; i < 8; i += 2)
            bytes += char(payload.mid(i, 2).toInt(nullptr, 16));
        uint16_t crc = 0xFFFF;
        for (char c : bytes) {
            // The cast matters where char is signed: a byte such as C8 would otherwise be
            // sign-extended and flip the upper half of the CRC too.
            crc ^= uint8_t(c);
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
        }
        // The low CRC byte goes first, the reverse of the high-first order of the register and
        // data bytes.
        bytes += char(crc & 0xFF);
        bytes += char(crc >> 8);
        return bytes;
    }
    case 1: { // Trivolan
        // The XOR covers the leading '%' as well. For station 01 reading 00102 the text is
        // %01#RDD0010200102; the two equal register halves cancel out, and the rest leaves 55 hex.
        const QByteArray frame = '%' + addr + '#' + cmd + 'D' + item + data;
        int bcc = 0;
        for (char c : frame)
            bcc ^= uint8_t(c);
        return frame + hex2(bcc) + '\r';
    }
    default: { // native
        // The checksum adds character codes here and leaves out the framing bytes 02 and 03. The
        // "native read" body is '!', two spaces and 0001, which sums to 122 hex; the low byte 22
        // subtracted from 100 hex gives DE.
        const QByteArray body = addr + sub + cmd + item + data;
        int sum = 0;
        for (char c : body)
            sum += uint8_t(c);
        return '\x02' + body + hex2(256 - (sum & 0xFF)) + '\x03';
    }
    }
}

} // namespace

// Qt Test finds the private slots by name: initTestCase and cleanupTestCase run once around
// everything, init runs before each test and each table row, and callTable_data feeds callTable.
// The tests share one open STDComm held in the global VQ7RCom, so a test that swaps it has to put
// it back.
class TestCoreSendcomm : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void callTable_data();
    void callTable();
    void closedPortGivesNoReply();
    void missingObjectGivesNoReply();

private:
    QByteArray drainMaster();
    int m_master = -1;
    // Held open for the whole run, so the pseudo-terminal keeps its raw settings and the master
    // does not see a hang-up when no other descriptor has the slave open.
    int m_slave = -1;
};

// The order counts: the terminal is made raw and its path is put in the environment before the
// STDComm is created and its port opened.
void TestCoreSendcomm::initTestCase()
{
    char name[128] = {};
    QVERIFY(openpty(&m_master, &m_slave, name, nullptr, nullptr) == 0);
    // Nothing is echoed back or translated on the way.
    termios raw{};
    tcgetattr(m_slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(m_slave, TCSANOW, &raw);
    // With a non-blocking master, a read that finds nothing returns at once instead of hanging the
    // test. The existing flags are read first so that they are kept.
    fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
    qputenv("TAVRELCOMM_COM9", name);

    VQ7RCom = std::make_unique<STDComm>();
    VQ7RCom->setPort(QStringLiteral("COM9"));
    VQ7RCom->setEventsCheck(true);
    VQ7RCom->setComMsgCheck(true);
    VQ7RCom->setTimeOut(20);
    QVERIFY(VQ7RCom->PortOpen());
}

void TestCoreSendcomm::cleanupTestCase()
{
    // The STDComm goes first, while both ends of the pseudo-terminal still exist.
    VQ7RCom.reset();
    ::close(m_slave);
    ::close(m_master);
}

// A failed comparison leaves a test early and may leave bytes unread; draining here keeps them out
// of the next row's comparison, and the reset keeps model values from carrying over.
void TestCoreSendcomm::init()
{
    ResetDataModel();
    drainMaster();
}

// Returns everything received up to the first 20 ms of silence, or an empty array if nothing came.
// The wait restarts after each read, so output longer than the buffer is gathered in several
// rounds.
QByteArray TestCoreSendcomm::drainMaster()
{
    QByteArray bytes;
    char buffer[512];
    pollfd fd{m_master, POLLIN, 0};
    // The requests are all written before Sendcomm returns; a short look collects them.
    while (poll(&fd, 1, 20) > 0) {
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n <= 0)
            break;
        bytes.append(buffer, int(n));
    }
    return bytes;
}

// Columns: protocol, station, command, register, data, then what RWcomm must receive:
// SelectProtocol, address, sub-address, command, item, data (tries are always 3).
void TestCoreSendcomm::callTable_data()
{
    // The two protocol columns number the framings differently: protocol 0, 1, 2 and 3 pair with
    // select 2, 3, 1 and 0.
    QTest::addColumn<int>("protocol");
    QTest::addColumn<QString>("station");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("reg");
    QTest::addColumn<QString>("data");
    QTest::addColumn<int>("select");
    QTest::addColumn<QByteArray>("addr");
    QTest::addColumn<QByteArray>("sub");
    QTest::addColumn<QByteArray>("cmd");
    QTest::addColumn<QByteArray>("item");
    QTest::addColumn<QByteArray>("sent");

    // For Modbus reads the item is the register followed by a count of 0001. Both halves look
    // alike here; the "rtu station 95" row, with 00800001, shows which is which.
    QTest::newRow("ascii read") << 0 << "01"
                                << "03"
                                << "0001"
                                << "" << 2 << QByteArray("01") << QByteArray() << QByteArray("03")
                                << QByteArray("00010001") << QByteArray();
    QTest::newRow("ascii write") << 0 << "01"
                                 << "06"
                                 << "0001"
                                 << "00C8" << 2 << QByteArray("01") << QByteArray() << QByteArray("06")
                                 << QByteArray("0001") << QByteArray("00C8");
    QTest::newRow("rtu write") << 1 << "01"
                               << "06"
                               << "0001"
                               << "00C8" << 3 << QByteArray("01") << QByteArray() << QByteArray("06")
                               << QByteArray("0001") << QByteArray("00C8");
    QTest::newRow("rtu read") << 1 << "01"
                              << "03"
                              << "0001"
                              << "" << 3 << QByteArray("01") << QByteArray() << QByteArray("03")
                              << QByteArray("00010001") << QByteArray();
    // The item holds the register twice, as first and last of a range of one. Command 03 turns
    // into RD.
    QTest::newRow("trivolan read") << 2 << "01"
                                   << "03"
                                   << "00102"
                                   << "" << 1 << QByteArray("01") << QByteArray() << QByteArray("RD")
                                   << QByteArray("0010200102") << QByteArray();
    QTest::newRow("trivolan write") << 2 << "01"
                                    << "06"
                                    << "00102"
                                    << "C800" << 1 << QByteArray("01") << QByteArray() << QByteArray("WD")
                                    << QByteArray("0010200102") << QByteArray("C800");
    // Only 03 is expected to read: 10 gives WD just as 06 does.
    QTest::newRow("trivolan other command writes")
        << 2 << "01"
        << "10"
        << "00102"
        << "C800" << 1 << QByteArray("01") << QByteArray() << QByteArray("WD") << QByteArray("0010200102")
        << QByteArray("C800");
    // The native address is one character, 20 hex plus the station number: station 1 is '!' (21
    // hex) and station 10 is '*' (2A hex). Command 03 becomes a space, 06 becomes P, and the other
    // commands in the table pass through unchanged.
    QTest::newRow("native read") << 3 << "01"
                                 << "03"
                                 << "0001"
                                 << "" << 0 << QByteArray("!") << QByteArray(" ") << QByteArray(" ")
                                 << QByteArray("0001") << QByteArray();
    QTest::newRow("native a") << 3 << "01"
                              << "a"
                              << "0001"
                              << "" << 0 << QByteArray("!") << QByteArray(" ") << QByteArray("a")
                              << QByteArray("0001") << QByteArray();
    QTest::newRow("native write becomes P") << 3 << "01"
                                            << "06"
                                            << "0001"
                                            << "00C8" << 0 << QByteArray("!") << QByteArray(" ")
                                            << QByteArray("P") << QByteArray("0001") << QByteArray("00C8");
    QTest::newRow("native q") << 3 << "01"
                              << "q"
                              << "FC32"
                              << "00C8" << 0 << QByteArray("!") << QByteArray(" ") << QByteArray("q")
                              << QByteArray("FC32") << QByteArray("00C8");
    QTest::newRow("native grave accent") << 3 << "01"
                                         << "`"
                                         << "FF13"
                                         << "" << 0 << QByteArray("!") << QByteArray(" ") << QByteArray("`")
                                         << QByteArray("FF13") << QByteArray();
    // The station is entered in decimal but sent in hex for both Modbus framings: 10 becomes 0A,
    // and 95 becomes 5F.
    QTest::newRow("ascii station 10") << 0 << "10"
                                      << "03"
                                      << "0001"
                                      << "" << 2 << QByteArray("0A") << QByteArray() << QByteArray("03")
                                      << QByteArray("00010001") << QByteArray();
    QTest::newRow("rtu station 95") << 1 << "95"
                                    << "03"
                                    << "0080"
                                    << "" << 3 << QByteArray("5F") << QByteArray() << QByteArray("03")
                                    << QByteArray("00800001") << QByteArray();
    // Here the station stays decimal, so 10 is sent as 10, unlike the 0A of the Modbus rows; a
    // single digit is padded, 5 to 05.
    QTest::newRow("trivolan station 10") << 2 << "10"
                                         << "03"
                                         << "00102"
                                         << "" << 1 << QByteArray("10") << QByteArray() << QByteArray("RD")
                                         << QByteArray("0010200102") << QByteArray();
    QTest::newRow("trivolan one-digit station")
        << 2 << "5"
        << "03"
        << "00102"
        << "" << 1 << QByteArray("05") << QByteArray() << QByteArray("RD") << QByteArray("0010200102")
        << QByteArray();
    QTest::newRow("native station 10") << 3 << "10"
                                       << "03"
                                       << "0001"
                                       << "" << 0 << QByteArray("*") << QByteArray(" ") << QByteArray(" ")
                                       << QByteArray("0001") << QByteArray();
}

void TestCoreSendcomm::callTable()
{
    QFETCH(int, protocol);
    QFETCH(QString, station);
    QFETCH(QString, command);
    QFETCH(QString, reg);
    QFETCH(QString, data);
    QFETCH(int, select);
    QFETCH(QByteArray, addr);
    QFETCH(QByteArray, sub);
    QFETCH(QByteArray, cmd);
    QFETCH(QByteArray, item);
    QFETCH(QByteArray, sent);

    Protocol = static_cast<int16_t>(protocol);
    // Set along with the argument, so the global station and the one passed to Sendcomm agree.
    strAdr = station;
    const QString reply = Sendcomm(strAdr, QString(), command, reg, data, 3);
    QCOMPARE(reply, QString());
    // Checked before the bytes, so a wrong choice of framing shows up as such and not as a frame
    // mismatch.
    QCOMPARE(int(VQ7RCom->SelectProtocol()), select);

    // Nobody answers, so each of the three tries sends the same request.
    const QByteArray frame = expectedFrame(select, addr, sub, cmd, item, sent);
    // Comparing the whole capture also catches a fourth try or stray bytes between the frames.
    QCOMPARE(drainMaster(), frame + frame + frame);
}

void TestCoreSendcomm::closedPortGivesNoReply()
{
    // release() gives up the shared object without destroying it, so its port stays open while a
    // fresh STDComm, never given a port or opened, stands in.
    STDComm *com = VQ7RCom.release();
    VQ7RCom.reset(new STDComm);
    VQ7RCom->setComMsgCheck(true);
    VQ7RCom->setEventsCheck(true);
    Protocol = 0;
    QCOMPARE(
        Sendcomm(QStringLiteral("01"), QString(), QStringLiteral("03"), QStringLiteral("0001"), QString(), 3),
        QString());
    VQ7RCom.reset(com);
}

void TestCoreSendcomm::missingObjectGivesNoReply()
{
    // Moving from a unique_ptr leaves it null, so Sendcomm runs here with no STDComm at all and
    // still has to return an empty string.
    std::unique_ptr<STDComm> saved = std::move(VQ7RCom);
    QCOMPARE(
        Sendcomm(QStringLiteral("01"), QString(), QStringLiteral("03"), QStringLiteral("0001"), QString(), 3),
        QString());
    VQ7RCom = std::move(saved);
}

// Supplies a main() without a GUI application, so no display is needed. The moc output is included
// below it because the Q_OBJECT class is defined in a source file, not a header.
QTEST_GUILESS_MAIN(TestCoreSendcomm)
#include "tst_coresendcomm.moc"
